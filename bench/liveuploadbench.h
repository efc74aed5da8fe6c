#pragma once

#include <vector>

#include "bench/figures.h"

namespace bench {

// The real window's upload, clicked in this running QApplication, to stand-in
// devices at the device's own address: the longest stall of the event loop
// while it waits on a device that never answers and while it sends 8 MiB to
// a slow reader; the click-to-failure-line time when the route to the device
// goes through a gateway; the click-to-success-line cost against the bare
// floor. Needs a private network namespace with the device address on
// loopback (scripts/in-private-netns.sh); elsewhere it says so and measures
// nothing, since it would connect to the device address.
std::vector<Figure> measureLiveUpload();

}  // namespace bench
