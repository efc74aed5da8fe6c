// korvel-send and the network it runs on: with no --device at the device's own
// address (192.168.4.1 on loopback, as scripts/in-private-netns.sh sets up),
// and off the device's network, in a namespace of the test's own with a
// gateway route. Only inside a private network namespace.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "cli/tests/programrun.h"
#include "devicelink/devicetarget.h"
#include "devicelink/formrequest.h"
#include "devicelink/socketapi.h"
#include "devicelink/uploadfailure.h"
#include "tests/support/netnamespace.h"
#include "tests/support/rawdevices.h"
#include "tests/support/scratchnetwork.h"
#include "text/textconv.h"

namespace {

class AtTheDeviceAddress : public testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::inPrivateNetworkNamespace()) {
            GTEST_SKIP() << "needs a private network namespace; run the suite through scripts/test.sh";
        }
        if (!testsupport::isAddressOfThisMachine(DeviceAddress)) {
            GTEST_SKIP() << DeviceAddress << " is not on loopback in this namespace";
        }
    }
};

TEST_F(AtTheDeviceAddress, DefaultDeviceIsTheWindowsTarget)
{
    testsupport::RecordingDevice device(testsupport::RecordingDevice::atDeviceAddress());

    const clitest::ProgramResult result =
        clitest::runProgram(clitest::KorvelSend, {"--ssid", "HomeNet", "--password-stdin"}, "secret\n");

    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    ASSERT_TRUE(device.waitForConnections(1));
    const std::string expected = buildPostRequest(std::string(DeviceAddress), std::string(UploadPath),
                                                  {{"ssid", "HomeNet"}, {"password", "secret"}});
    ASSERT_EQ(device.connections().size(), 1u);
    EXPECT_EQ(device.connections()[0].bytes, expected);
}

// --- Off the device's network ----------------------------------------------------------------

// This PC on 10.77.0.0/24 only, its default route through a gateway that never answers (a veth
// pair whose far end kv1 holds no address), in a namespace of the test's own.
const std::vector<std::string> NetworkWithAGateway{
    "ip link set lo up",
    // IPv6 off first, so that kv0 sends nothing of its own accord and its counter counts the upload.
    "for f in /proc/sys/net/ipv6/conf/all/disable_ipv6 /proc/sys/net/ipv6/conf/default/disable_ipv6; do "
    "[ ! -e $f ] || echo 1 > $f; done",
    "ip link add kv0 type veth peer name kv1",
    "ip link set kv1 up",
    "ip addr add 10.77.0.1/24 dev kv0",
    "ip link set kv0 up",
    "ip route add default via 10.77.0.2",
};

struct OffNetworkCase {
    const char* name;
    std::vector<std::string> arguments;
    bool sendsPackets;  // false: it fails at once, on the network check, with nothing sent
};

void PrintTo(const OffNetworkCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string utf8(const std::u16string& text)
{
    std::string bytes;
    str16_to_str8(text, bytes);
    return bytes;
}

class OffTheDevicesNetwork : public testing::TestWithParam<OffNetworkCase> {
protected:
    void SetUp() override
    {
        if (!testsupport::inPrivateNetworkNamespace()) {
            GTEST_SKIP() << "needs a private network namespace; run the suite through scripts/test.sh";
        }
        try {
            network.emplace();
        } catch (const std::system_error& error) {
            GTEST_SKIP() << "cannot make a network namespace: " << error.what();
        }
        for (const std::string& command : NetworkWithAGateway) {
            ASSERT_TRUE(network->run(command)) << command;
        }
    }

    std::optional<testsupport::ScratchNetwork> network;
};

TEST_P(OffTheDevicesNetwork, SendsOnlyToAnAddressOnANetworkOfThisPc)
{
    const OffNetworkCase& c = GetParam();
    std::vector<std::string> arguments{"--ssid", "HomeNet", "--password-stdin"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const std::uint64_t sentBefore = network->transmittedPackets("kv0");

    const clitest::ProgramResult result = clitest::runProgram(clitest::KorvelSend, arguments, "secret\n");

    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_EQ(result.out.find("secret"), std::string::npos);
    const std::uint64_t sentAfter = network->transmittedPackets("kv0");
    const std::string advice = utf8(failureAdvice(UploadFailure{u"", "", NetworkUnreachableError}));
    if (c.sendsPackets) {
        EXPECT_GT(sentAfter, sentBefore);
        EXPECT_EQ(result.out.find(advice), std::string::npos) << result.out;
    } else {
        EXPECT_EQ(sentAfter, sentBefore) << "packets left toward a device on no network of this PC";
        const std::string host =
            c.arguments.size() == 2 ? c.arguments[1].substr(0, c.arguments[1].find(':')) : std::string(DeviceAddress);
        const std::string cause =
            utf8(failureCauseLine(UploadFailure{u"Failed to connect to Korvel!!", host, NetworkUnreachableError}));
        EXPECT_NE(result.out.find("\n" + cause + "\n" + advice + "\n"), std::string::npos) << result.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, OffTheDevicesNetwork,
                         testing::Values(OffNetworkCase{"DefaultDevice", {}, false},
                                         OffNetworkCase{"OtherRoutedAddress", {"--device", "172.16.9.9:8080"}, false},
                                         OffNetworkCase{"AddressOnThisPcsNetwork", {"--device", "10.77.0.5:80"}, true},
                                         OffNetworkCase{"AllowRouted", {"--allow-routed"}, true}),
                         [](const testing::TestParamInfo<OffNetworkCase>& row) { return std::string(row.param.name); });

}  // namespace
