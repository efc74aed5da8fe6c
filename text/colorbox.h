#pragma once

#include <cstdint>

// Colour of one status line. The values are fixed: callers and tests pass raw
// integers, and anything outside the four named values leaves the colour alone.
enum COLORBOX : std::int32_t {
    BLACK = 0,
    BLUE = 1,
    RED = 2,
    GREEN = 3,
};
