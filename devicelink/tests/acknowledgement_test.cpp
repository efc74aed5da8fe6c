// The decision the Windows acknowledgement wait takes from the connection's TCP statistics: success
// may follow only once every byte of the request has gone out and none waits for its
// acknowledgement.

#include "devicelink/platform/acknowledgement.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr std::uint64_t Request = 8668;
constexpr std::uint64_t Segment = 1460;

// An open connection that has sent `out` bytes, `retransmitted` of them again, with `inFlight`
// unacknowledged and a send window of `window`.
TcpSendCounters sending(std::uint64_t out, std::uint64_t retransmitted, std::uint64_t inFlight,
                        std::uint64_t window = 65535)
{
    TcpSendCounters counters;
    counters.open = true;
    counters.bytesOut = out;
    counters.bytesRetransmitted = retransmitted;
    counters.bytesInFlight = inFlight;
    counters.sendWindow = window;
    counters.maxSegment = Segment;
    return counters;
}

TcpSendCounters closed(TcpSendCounters counters)
{
    counters.open = false;
    return counters;
}

TEST(Acknowledgement, DecidedFromTheCountersAlone)
{
    struct Case {
        const char* what;
        TcpSendCounters counters;
        bool acknowledged;
    };
    const Case cases[]{
        {"every byte out, none in flight", sending(Request, 0, 0), true},
        {"every byte out, the last segment in flight", sending(Request, 0, Segment), false},
        {"every byte out, one byte in flight", sending(Request, 0, 1), false},
        {"part out and acknowledged, the rest still here", sending(4096, 0, 0), false},
        {"nothing out yet", sending(0, 0, 0), false},
        {"every byte out after retransmissions, counted again", sending(Request + 2920, 2920, 0), true},
        {"retransmissions counted, the rest held back by a closed window", sending(Request, 2920, 0, 0), false},
        {"retransmissions counted, the rest held back by a window under a segment",
         sending(Request, 2920, 0, Segment - 1), false},
        {"retransmissions not counted again, window room for a segment", sending(Request, 2920, 0, Segment), true},
        {"retransmissions not counted again, window room for all that could be left", sending(Request, 100, 0, 100),
         true},
        {"more retransmitted than out, as after a counter's wrap", sending(Request, Request + 1, 0, 0), false},
        {"every byte out, none in flight, but the connection closed", closed(sending(Request, 0, 0)), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(allBytesAcknowledged(c.counters, Request), c.acknowledged) << c.what;
    }
}

TEST(Acknowledgement, AnEmptyRequestIsAcknowledgedOnceNothingIsInFlight)
{
    EXPECT_TRUE(allBytesAcknowledged(sending(0, 0, 0), 0));
    EXPECT_FALSE(allBytesAcknowledged(sending(0, 0, 1), 0));
}

}  // namespace
