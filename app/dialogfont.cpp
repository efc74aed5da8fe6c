/*
 * Builds the dialog font, or falls back to the application's font.
 */
#include "app/dialogfont.h"

#include <QApplication>
#include <QFontDatabase>

namespace {

const QString DialogFamily = QStringLiteral("Liberation Sans");
constexpr qreal DialogPointSize = 10;

}  // namespace

QFont defaultDialogFont()
{
    // The font database can be asked only once a QGuiApplication exists.
    if (!QFontDatabase::hasFamily(DialogFamily)) {
        return QApplication::font();
    }
    QFont font(DialogFamily);
    font.setPointSizeF(DialogPointSize);
    font.setStyleHint(QFont::SansSerif);
    return font;
}
