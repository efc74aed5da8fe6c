#pragma once

#include <vector>

#include "bench/figures.h"
#include "bench/startbench.h"

namespace bench {

// Window start inside this running QApplication, in a working directory that
// holds the window's pictures: MyForm constructed, shown and painted once,
// against an ordinary Qt Widgets form and a bare widget that paints the same
// picture. The font and size are the ones the program opens with, learnt
// from one start of the program itself.
std::vector<Figure> measureWindowStart(const StartPrograms& programs);

}  // namespace bench
