#pragma once

// Whether an IPv4 address can be reached without a gateway, one file per
// platform: onlink_linux.cpp, onlink_win.cpp.

#include <cstdint>

// 0 when `address` (network byte order) is one of this PC's own addresses or
// is reached straight over one of its links that are up (inside the subnet
// of an interface, or the far end of a point-to-point link), with no gateway
// between; NetworkUnreachableError when the way to it passes a gateway; the
// system's error when there is no way at all or the system cannot be asked.
int checkOnLinkAddress(std::uint32_t address);
