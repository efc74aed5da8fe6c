#pragma once

#include <vector>

#include "bench/figures.h"

namespace bench {

// Request composition for fields of 1 KiB, 64 KiB and 1 MiB: time per input
// byte of buildPostRequest against a plain copy of the same input bytes, one
// figure per size, and one for how far the per-size ratios spread.
std::vector<Figure> measureComposition();

}  // namespace bench
