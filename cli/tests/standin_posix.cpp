#include "cli/tests/standin.h"

#include "tests/support/rawdevices.h"

namespace clitest {

struct RecordingStandIn::Device {
    testsupport::RecordingDevice device;
};

RecordingStandIn::RecordingStandIn() : device_(std::make_unique<Device>()) {}
// Defaulted here and not in the header, because unique_ptr can delete a Device only where the type
// is complete.
RecordingStandIn::~RecordingStandIn() = default;

std::uint16_t RecordingStandIn::port() const
{
    return device_->device.port();
}

bool RecordingStandIn::waitForConnections(std::size_t count, std::chrono::milliseconds limit) const
{
    return device_->device.waitForConnections(count, limit);
}

std::vector<std::string> RecordingStandIn::received() const
{
    // Copies the bytes out in the order in which connections() lists them.
    std::vector<std::string> bytes;
    for (const testsupport::RecordedConnection& connection : device_->device.connections()) {
        bytes.push_back(connection.bytes);
    }
    return bytes;
}

struct UnansweringStandIn::Peer {
    testsupport::UnresponsivePeer peer;
};

UnansweringStandIn::UnansweringStandIn() : peer_(std::make_unique<Peer>()) {}
UnansweringStandIn::~UnansweringStandIn() = default;

std::uint16_t UnansweringStandIn::port() const
{
    return peer_->peer.port();
}

std::uint16_t refusingPort()
{
    return testsupport::unusedLoopbackPort();
}

}  // namespace clitest
