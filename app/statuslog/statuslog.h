#pragma once

#include <QString>

#include "text/colorbox.h"

class QColor;
class QTextEdit;

// The colour of a named COLORBOX value; false for values without a name.
bool colorOf(COLORBOX box_text_color, QColor& color);

// The colour a named COLORBOX value is shown in on a box whose base colour is
// `base`: on a light box its own colour, on a dark box a lighter shade of the
// same hue; either one moved just far enough to read (contrast 4.5:1) where
// it would not. False for values without a name.
bool colorOn(COLORBOX box_text_color, const QColor& base, QColor& color);

// Writes one status line: first to standard output (flushed at once, so a
// reader of a pipe sees it), then into `txtbox` at its insertion point, in
// the line's colour (as shown on the box's base colour), replacing any selection. With `clear` the box is
// emptied first; standard output never is.
void string_to_textbox(const QString& str_in, QTextEdit* txtbox, COLORBOX box_text_color, bool clear);
