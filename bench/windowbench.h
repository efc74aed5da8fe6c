#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bench/figures.h"

namespace bench {

// Window start on the running QApplication, in a working directory that holds
// the window's pictures: MyForm constructed and painted once, against a bare
// widget of the same size that paints the same picture. Peak memory is taken
// from fresh runs of `program` (this binary, in its child mode), one per
// sample, so the two never share a peak.
std::vector<Figure> measureWindowStart(const std::string& program);

// The child mode: starts one window ("myform", or "picture" of the given
// size), paints it, and prints the process's peak resident memory in KiB.
int printPeakResidentMemory(std::string_view which, int width, int height);

}  // namespace bench
