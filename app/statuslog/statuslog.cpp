#include "app/statuslog/statuslog.h"

#include <QColor>
#include <QTextCursor>
#include <QTextEdit>

#include <string_view>

#include "app/statuslog/standardoutput.h"

#include "app/statuslog/contrast.h"

namespace {

void echoToStandardOutput(const QString& line)
{
    const QByteArray bytes = line.toLocal8Bit();
    writeStandardOutputLine(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace

bool colorOf(COLORBOX box_text_color, QColor& color)
{
    switch (box_text_color) {
    case BLACK: color = QColor(0, 0, 0); return true;
    case BLUE: color = QColor(0, 0, 255); return true;
    case RED: color = QColor(255, 0, 0); return true;
    case GREEN: color = QColor(0, 128, 0); return true;
    }
    return false;
}

bool colorOn(COLORBOX box_text_color, const QColor& base, QColor& color)
{
    // On a light box the named colours are the program's own and stay exact
    // (red on white is 4.0:1, below the 4.5:1 the dark shades are held to).
    if (!isDarkBackground(base)) {
        return colorOf(box_text_color, color);
    }
    switch (box_text_color) {
    case BLACK: color = QColor(230, 230, 230); break;
    case BLUE: color = QColor(140, 140, 255); break;
    case RED: color = QColor(255, 120, 120); break;
    case GREEN: color = QColor(96, 208, 96); break;
    default: return false;
    }
    color = readableOn(color, base);
    return true;
}

void string_to_textbox(const QString& str_in, QTextEdit* txtbox, COLORBOX box_text_color, bool clear)
{
    echoToStandardOutput(str_in);
    if (clear) {
        txtbox->clear();
        txtbox->setLineWrapMode(QTextEdit::WidgetWidth);
    }
    // The box's own cursor: a line lands where the user left the insertion
    // point and replaces what is selected there, as if it were typed.
    QTextCursor cursor = txtbox->textCursor();
    QTextCharFormat format = cursor.charFormat();
    QColor color;
    if (colorOn(box_text_color, txtbox->palette().color(QPalette::Base), color)) {
        format.setForeground(color);
    }
    cursor.insertText(str_in + QLatin1Char('\n'), format);
    txtbox->setTextCursor(cursor);
}
