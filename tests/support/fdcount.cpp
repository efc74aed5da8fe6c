#include "tests/support/fdcount.h"

#include <filesystem>
#include <iterator>

namespace testsupport {

std::size_t openFileDescriptorCount()
{
    const std::filesystem::directory_iterator entries("/proc/self/fd");
    const auto listed = static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
    return listed - 1;  // the listing's own descriptor is among the entries
}

}  // namespace testsupport
