// korvel-send with no --device, at the device's own address: only inside a
// private network namespace that has 192.168.4.1 on loopback
// (scripts/in-private-netns.sh sets one up).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/tests/programrun.h"
#include "devicelink/devicetarget.h"
#include "devicelink/formrequest.h"
#include "tests/support/netnamespace.h"
#include "tests/support/rawdevices.h"

namespace {

// Binding sends nothing: it only succeeds where the address is our own.
bool deviceAddressIsLocal()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, std::string(DeviceAddress).c_str(), &address.sin_addr);
    const bool bound = ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return bound;
}

class AtTheDeviceAddress : public testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::inPrivateNetworkNamespace()) {
            GTEST_SKIP() << "needs a private network namespace; run the suite through scripts/test.sh";
        }
        if (!deviceAddressIsLocal()) {
            GTEST_SKIP() << DeviceAddress << " is not on loopback in this namespace";
        }
    }
};

TEST_F(AtTheDeviceAddress, DefaultDeviceIsTheWindowsTarget)
{
    testsupport::RecordingDevice::Options options;
    options.address = std::string(DeviceAddress);
    options.port = static_cast<std::uint16_t>(DevicePort);
    testsupport::RecordingDevice device(options);

    const clitest::ProgramResult result =
        clitest::runProgram(clitest::KorvelSend, {"--ssid", "HomeNet", "--password-stdin"}, "secret\n");

    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    ASSERT_TRUE(device.waitForConnections(1));
    const std::string expected = buildPostRequest(std::string(DeviceAddress), std::string(UploadPath),
                                                  {{"ssid", "HomeNet"}, {"password", "secret"}});
    ASSERT_EQ(device.connections().size(), 1u);
    EXPECT_EQ(device.connections()[0].bytes, expected);
}

}  // namespace
