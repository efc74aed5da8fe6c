// korvel-bench-peer: one of the windows the program is measured against, as
// a program of its own, started the way the program starts.
//
//   korvel-bench-peer picture|form <width> <height> <font>
//
// <font> is a QFont::toString() text, the program's own window font, set as
// the application's font as the program sets its own. With the first-paint
// reporter linked in, the program ends after its first paint.

#include <QApplication>
#include <QFont>

#include <cstdio>
#include <exception>
#include <memory>

#include "bench/peerwindows.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 5) {
        std::fprintf(stderr, "usage: korvel-bench-peer picture|form <width> <height> <font>\n");
        return 2;
    }
    try {
        QFont font;
        font.fromString(arguments[4]);
        QApplication::setFont(font);
        const std::unique_ptr<QWidget> window =
            bench::makePeerWindow(arguments[1].toStdString(), QSize(arguments[2].toInt(), arguments[3].toInt()));
        window->show();
        return QApplication::exec();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "korvel-bench-peer: %s\n", error.what());
        return 1;
    }
}
