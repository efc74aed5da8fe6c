#pragma once

#include <vector>

#include "bench/figures.h"

namespace bench {

// korvel-send as a whole process, against curl doing the same upload by hand:
// both to one HTTP stand-in on 127.0.0.1, and, inside a private network
// namespace, both off the device's network (a gateway route in a namespace of
// its own), to their exit statuses.
std::vector<Figure> measureSendProgram();

}  // namespace bench
