#include "devicelink/platform/acknowledgement.h"

#include <algorithm>

namespace {

// Whether the stack may still hold `unsent` bytes back for want of window: a
// stack avoiding the silly window syndrome sends nothing into a window smaller
// than both a full segment and what it has left to send.
bool windowHoldsBack(const TcpSendCounters& counters, std::uint64_t unsent)
{
    return counters.sendWindow == 0 || counters.sendWindow < std::min(counters.maxSegment, unsent);
}

}  // namespace

bool allBytesAcknowledged(const TcpSendCounters& counters, std::uint64_t requestSize)
{
    if (!counters.open || counters.bytesInFlight != 0 || counters.bytesOut < requestSize) {
        return false;
    }
    // Whether the count of bytes out takes in the retransmitted ones is not
    // documented. Beyond them every byte out is surely a new one; if that
    // covers the request, nothing is left unsent.
    const std::uint64_t surelyNew = counters.bytesOut - std::min(counters.bytesOut, counters.bytesRetransmitted);
    if (surelyNew >= requestSize) {
        return true;
    }
    // Otherwise the rest may be unsent yet, but with nothing in flight only a
    // window too small to send into could keep it here.
    return !windowHoldsBack(counters, requestSize - surelyNew);
}
