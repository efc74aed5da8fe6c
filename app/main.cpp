#include <QApplication>

#include <cstdio>

#include "app/dialogfont.h"
#include "app/myform.h"

int main(int argc, char* argv[])
{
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
