#pragma once

#include <vector>

#include "bench/figures.h"

namespace bench {

// Uploads to loopback stand-ins (127.0.0.1 only): a device that records what
// arrives, a device that never completes the connection, and a refused port.
std::vector<Figure> measureUploads();

}  // namespace bench
