#pragma once

#include <QString>

#include "text/colorbox.h"

class QColor;
class QTextEdit;

// The colour of a named COLORBOX value; false for values without a name.
bool colorOf(COLORBOX box_text_color, QColor& color);

// Writes one status line: first to standard output (flushed at once, so a
// reader of a pipe sees it), then into `txtbox` at its insertion point, in
// the line's colour, replacing any selection. With `clear` the box is
// emptied first; standard output never is.
void string_to_textbox(const QString& str_in, QTextEdit* txtbox, COLORBOX box_text_color, bool clear);
