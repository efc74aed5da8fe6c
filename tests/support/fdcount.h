#pragma once

#include <cstddef>

namespace testsupport {

// How many file descriptors this process has open right now.
std::size_t openFileDescriptorCount();

}  // namespace testsupport
