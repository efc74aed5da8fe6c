#include <QApplication>

#include <cstdio>

#include "app/appconstants.h"
#include "app/commandline.h"
#include "app/myform.h"
#include "app/statuslog/standardoutput.h"

int main(int argc, char* argv[])
{
    // Before the toolkit opens its display connection or any file.
    prepareStandardStreams();
    const CommandLineOutcome commandLine = readCommandLine(argc, argv);
    if (!commandLine.openWindow) {
        return commandLine.exitStatus;
    }
    QApplication application(argc, argv);
    // The id of the program's menu entry (KORVEL_APP_ID.desktop), set by CMake.
    QGuiApplication::setDesktopFileName(QStringLiteral(KORVEL_APP_ID));
    QGuiApplication::setApplicationDisplayName(QString::fromLatin1(DisplayName));
    try {
        MyForm window;
        window.show();
        QApplication::exec();
    } catch (const AssetLoadError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
