#pragma once

// Whether an IPv4 address can be reached without a gateway, one file per
// platform: onlink_linux.cpp, onlink_win.cpp.

#include <cstdint>

// 0 when `address` (network byte order) is one of this PC's own addresses or
// lies inside the subnet of one of its interfaces that are up (or is the far
// end of an up point-to-point link); NetworkUnreachableError when it is none
// of these; the system's error when the interfaces cannot be listed.
int checkOnLinkAddress(std::uint32_t address);
