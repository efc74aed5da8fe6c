// The upload sends only on a network this PC is on: off it, the connect fails at once with the
// system's code for an unreachable network and not one packet leaves toward the device. Each case
// builds its own network in a namespace of its own: loopback, and a veth pair kv0/kv1 whose far
// end kv1 holds no address, so a neighbour or gateway behind it never answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "devicelink/devicetarget.h"
#include "devicelink/postwebpage.h"
#include "tests/support/netnamespace.h"
#include "tests/support/rawdevices.h"
#include "tests/support/recordingsink.h"
#include "tests/support/scratchnetwork.h"
#include "tests/support/testsockets.h"

namespace {

using namespace std::chrono_literals;
using testsupport::RecordingDevice;
using testsupport::RecordingStatusSink;
using testsupport::ScratchNetwork;
using testsupport::StatusEntry;
using testsupport::TestSockets;

const std::string Device{DeviceAddress};

const std::string LoopbackUp = "ip link set lo up";
// IPv6 off before the pair exists, so that kv0 sends nothing of its own accord (router
// solicitations, address checks) and its packet counter counts the upload alone.
const std::string VethPair =
    "for f in /proc/sys/net/ipv6/conf/all/disable_ipv6 /proc/sys/net/ipv6/conf/default/disable_ipv6; do "
    "[ ! -e $f ] || echo 1 > $f; done && ip link add kv0 type veth peer name kv1 && ip link set kv1 up";

// What the veth's counter must show after the upload.
enum class Packets {
    NotWatched,
    NoneSent,
    SomeSent
};

struct OnLinkCase {
    const char* name;
    std::vector<std::string> network;
    bool allowRouted;
    int error;  // 0: the upload succeeds
    bool connects;
    Packets packets;
};

void PrintTo(const OnLinkCase& c, std::ostream* out)
{
    *out << c.name;
}

class OnLinkCheck : public ::testing::TestWithParam<OnLinkCase> {};

bool called(const std::vector<std::string>& calls, const std::string& name)
{
    return std::find(calls.begin(), calls.end(), name) != calls.end();
}

TEST_P(OnLinkCheck, SendsOnlyOnANetworkOfThisPc)
{
    const OnLinkCase& c = GetParam();
    if (!testsupport::inPrivateNetworkNamespace()) {
        GTEST_SKIP() << "needs a private network namespace (scripts/in-private-netns.sh)";
    }
    std::optional<ScratchNetwork> network;
    try {
        network.emplace();
    } catch (const std::system_error& e) {
        GTEST_SKIP() << "cannot make a network namespace: " << e.what();
    }
    for (const std::string& command : c.network) {
        ASSERT_TRUE(network->run(command)) << command;
    }
    std::optional<RecordingDevice> device;
    int port = DevicePort;
    if (c.error == 0) {
        RecordingDevice::Options options;
        options.address = Device;
        port = device.emplace(options).port();
    }
    const bool watched = c.packets != Packets::NotWatched;
    const std::uint64_t sentBefore = watched ? network->transmittedPackets("kv0") : 0;
    TestSockets sockets;
    sockets.connectTimeout = 300ms;  // the cases that connect wait for a neighbour that never answers
    RecordingStatusSink sink;
    UploadOptions options;
    options.allowRouted = c.allowRouted;
    UploadFailure failure;
    const std::vector<FormField> fields{{"ssid", "HomeNet"}, {"password", "secret"}};

    const bool failed = postWebPage(Device, port, std::string(UploadPath), fields, sink, options, failure, sockets);

    EXPECT_EQ(failed, c.error != 0);
    EXPECT_EQ(called(sockets.calls, "onlink"), !c.allowRouted);
    EXPECT_EQ(called(sockets.calls, "connect"), c.connects);
    if (c.error != 0) {
        EXPECT_EQ(failure.step, u"Failed to connect to Korvel!!");
        EXPECT_EQ(failure.error_code, c.error);
        ASSERT_GE(sink.entries().size(), 3u);
        EXPECT_EQ(sink.entries()[sink.entries().size() - 3], StatusEntry::line(u"Failed to connect to Korvel!!", RED));
        EXPECT_EQ(sink.entries().back(), StatusEntry::systemError(c.error));
    } else {
        ASSERT_TRUE(device->waitForConnections(1));
        EXPECT_EQ(device->connections().front().bytes, buildPostRequest(Device, std::string(UploadPath), fields));
    }
    if (watched) {
        const std::uint64_t sentAfter = network->transmittedPackets("kv0");
        if (c.packets == Packets::NoneSent) {
            EXPECT_EQ(sentAfter, sentBefore);
        } else {
            EXPECT_GT(sentAfter, sentBefore);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Networks, OnLinkCheck,
    ::testing::Values(
        // Nothing but loopback with 127.0.0.1: no network the device could be on.
        OnLinkCase{"OnlyLoopback", {LoopbackUp}, false, ENETUNREACH, false, Packets::NotWatched},
        // Told to send anyway, it is the kernel that finds no route.
        OnLinkCase{"OnlyLoopbackAllowRouted", {LoopbackUp}, true, ENETUNREACH, true, Packets::NotWatched},
        // The PC on another network whose gateway would carry the request on.
        OnLinkCase{"RouteThroughAGateway",
                   {LoopbackUp, VethPair, "ip addr add 10.77.0.1/24 dev kv0", "ip link set kv0 up",
                    "ip route add default via 10.77.0.2"},
                   false,
                   ENETUNREACH,
                   false,
                   Packets::NoneSent},
        // The same network told to send anyway: the packets toward the gateway show on kv0.
        OnLinkCase{"RouteThroughAGatewayAllowRouted",
                   {LoopbackUp, VethPair, "ip addr add 10.77.0.1/24 dev kv0", "ip link set kv0 up",
                    "ip route add default via 10.77.0.2"},
                   true,
                   ETIMEDOUT,
                   true,
                   Packets::SomeSent},
        // On the device's own subnet, with no device answering: it connects and times out as ever.
        OnLinkCase{"OnTheDevicesSubnet",
                   {LoopbackUp, VethPair, "ip addr add 192.168.4.2/24 dev kv0", "ip link set kv0 up"},
                   false,
                   ETIMEDOUT,
                   true,
                   Packets::SomeSent},
        // The device's subnet on an interface that is down (kd0), with a default route through kv0.
        OnLinkCase{
            "DevicesSubnetOnAnInterfaceThatIsDown",
            {LoopbackUp, VethPair, "ip link add kd0 type veth peer name kd1", "ip addr add 192.168.4.2/24 dev kd0",
             "ip addr add 10.78.0.1/24 dev kv0", "ip link set kv0 up", "ip route add default via 10.78.0.2"},
            false,
            ENETUNREACH,
            false,
            Packets::NoneSent},
        // The device's address is this PC's own.
        OnLinkCase{"DeviceAddressOnLoopback",
                   {LoopbackUp, "ip addr add 192.168.4.1/32 dev lo"},
                   false,
                   0,
                   true,
                   Packets::NotWatched}),
    [](const ::testing::TestParamInfo<OnLinkCase>& param) { return std::string(param.param.name); });

}  // namespace
