#pragma once

// The windows the program's own window is measured against. Both read their
// pictures from the working directory, as the program does.

#include <QSize>
#include <QWidget>

#include <memory>
#include <string_view>

namespace bench {

// The floor: one widget that paints the window's picture and nothing else.
std::unique_ptr<QWidget> makePictureWidget(QSize size);

// An ordinary Qt Widgets form with the window's twelve controls and texts (4
// labels, 2 line edits, 1 text box, 5 push buttons) in a grid and a column,
// with the window's icon and its picture behind the controls, at `size`.
std::unique_ptr<QWidget> makeOrdinaryForm(QSize size);

// "picture" or "form".
std::unique_ptr<QWidget> makePeerWindow(std::string_view which, QSize size);

}  // namespace bench
