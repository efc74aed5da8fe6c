#include "devicelink/socketapi.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The endpoint's bytes in the order they go onto the wire.
template <typename Value>
auto wireBytes(Value value)
{
    std::array<std::uint8_t, sizeof(Value)> bytes{};
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

TEST(SocketApi, EndpointAddressIsParsedLikeInetAddr)
{
    struct Case {
        std::string host;
        std::array<std::uint8_t, 4> address;
    };
    const Case cases[]{
        {"127.0.0.1", {127, 0, 0, 1}}, {"192.168.4.1", {192, 168, 4, 1}},
        {"127.1", {127, 0, 0, 1}},     {"not an address", {255, 255, 255, 255}},
        {"", {255, 255, 255, 255}},    {"192.168.4.256", {255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wireBytes(systemSockets().makeEndpoint(c.host, 80).address), c.address) << c.host;
    }
}

TEST(SocketApi, EndpointPortIsLow16BitsInNetworkOrder)
{
    struct Case {
        int port;
        std::array<std::uint8_t, 2> wire;
    };
    const Case cases[]{
        {80, {0x00, 0x50}},      {65535, {0xFF, 0xFF}}, {65536 + 80, {0x00, 0x50}},
        {0x12345, {0x23, 0x45}}, {-1, {0xFF, 0xFF}},    {-65536 + 443, {0x01, 0xBB}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wireBytes(systemSockets().makeEndpoint("127.0.0.1", c.port).port), c.wire) << c.port;
    }
}

// Asking sends nothing: the answer comes from this PC's own list of interfaces. The suite runs in a
// private namespace with loopback only, where 10.77.0.1 is on no network of this PC.
TEST(SocketApi, OnLinkCheckKnowsThisPcsOwnAddressesAndSubnets)
{
    struct Case {
        std::string host;
        int error;
    };
    const Case cases[]{
        {"127.0.0.1", 0},                             // this PC's own address
        {"127.0.0.2", 0},                             // inside loopback's subnet
        {"10.77.0.1", NetworkUnreachableError},       // beyond every network here
        {"not an address", NetworkUnreachableError},  // the all-ones address
    };
    for (const Case& c : cases) {
        EXPECT_EQ(systemSockets().checkOnLink(systemSockets().makeEndpoint(c.host, 80)), c.error) << c.host;
    }
}

}  // namespace
