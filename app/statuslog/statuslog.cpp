#include "app/statuslog/statuslog.h"

#include <QColor>
#include <QTextCursor>
#include <QTextEdit>

#include <string_view>

#include "app/statuslog/standardoutput.h"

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
    if (colorOf(box_text_color, color)) {
        format.setForeground(color);
    }
    cursor.insertText(str_in + QLatin1Char('\n'), format);
    txtbox->setTextCursor(cursor);
}
