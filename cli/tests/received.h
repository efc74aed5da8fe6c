#pragma once

// The bytes of each connection a recording stand-in saw end, in order.

#include <string>
#include <vector>

#include "tests/support/rawdevices.h"

namespace clitest {

inline std::vector<std::string> received(const testsupport::RecordingDevice& device)
{
    std::vector<std::string> bytes;
    for (const testsupport::RecordedConnection& connection : device.connections()) {
        bytes.push_back(connection.bytes);
    }
    return bytes;
}

}  // namespace clitest
