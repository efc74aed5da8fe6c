#pragma once

// Whether the peer's TCP has acknowledged every byte of a request, decided from
// the counters a TCP stack reports of one connection (Winsock's SIO_TCP_INFO).
// Plain arithmetic, so that it is the same, and tested, on every platform.

#include <cstdint>

struct TcpSendCounters {
    bool open = false;                     // established, or the peer has ended its side only
    std::uint64_t bytesOut = 0;            // data bytes sent; may count retransmitted ones again
    std::uint64_t bytesRetransmitted = 0;  // of those, the ones sent again
    std::uint64_t bytesInFlight = 0;       // sent and not yet acknowledged
    std::uint64_t sendWindow = 0;          // what the peer's window lets us send now
    std::uint64_t maxSegment = 0;          // the connection's maximum segment size
};

// True once all `requestSize` bytes written to the connection (nothing else
// was) have gone out and none is waiting for its acknowledgement.
bool allBytesAcknowledged(const TcpSendCounters& counters, std::uint64_t requestSize);
