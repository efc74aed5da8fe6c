#include <QApplication>

#include <cstdio>

#include "app/dialogfont.h"
#include "app/myform.h"
#include "app/statuslog/standardoutput.h"

int main(int argc, char* argv[])
{
    // Before the toolkit opens its display connection or any file.
    prepareStandardStreams();
    QApplication application(argc, argv);
    QApplication::setFont(defaultDialogFont());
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
