#pragma once

#include <QFont>

// The font the program sets as the toolkit's default for its window.
// Liberation Sans shares the metrics of the faces the layout was drawn with,
// so at 10 points every caption fits its control; where it is not installed,
// the toolkit's own default stays.
QFont defaultDialogFont();
