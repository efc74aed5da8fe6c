#pragma once

// Winsock's per-connection TCP statistics (WSAIoctl with SIO_TCP_INFO, Windows
// 10 version 1703 and later), declared here from Microsoft's documentation of
// SIO_TCP_INFO and TCP_INFO_v0: mingw-w64 declares them only for programs
// that require that Windows version, and this one also runs on older ones.
// Include after <winsock2.h>.

#include <cstddef>

namespace tcpinfo {

// SIO_TCP_INFO: a vendor control code that takes and returns data, number 39.
inline constexpr DWORD ControlCode = _WSAIORW(IOC_VENDOR, 39);

// The input buffer names the version of the statistics asked for.
inline constexpr DWORD Version0 = 0;

// TCPSTATE values the acknowledgement wait looks at.
enum State : int {
    Established = 4,
    CloseWait = 7,
};

// TCP_INFO_v0, member for member.
struct InfoV0 {
    int State;
    ULONG Mss;
    ULONG64 ConnectionTimeMs;
    BOOLEAN TimestampsEnabled;
    ULONG RttUs;
    ULONG MinRttUs;
    ULONG BytesInFlight;
    ULONG Cwnd;
    ULONG SndWnd;
    ULONG RcvWnd;
    ULONG RcvBuf;
    ULONG64 BytesOut;
    ULONG64 BytesIn;
    ULONG BytesReordered;
    ULONG BytesRetrans;
    ULONG FastRetrans;
    ULONG DupAcksIn;
    ULONG TimeoutEpisodes;
    UCHAR SynRetrans;
};

// How much of InfoV0 a system must fill in for the acknowledgement wait: every member up to
// BytesRetrans.
inline constexpr std::size_t SizeNeeded = offsetof(InfoV0, BytesRetrans) + sizeof(InfoV0::BytesRetrans);

// The documented layout on 64-bit Windows.
static_assert(sizeof(void*) != 8 ||
              (offsetof(InfoV0, BytesOut) == 48 && offsetof(InfoV0, BytesRetrans) == 68 && sizeof(InfoV0) == 88));

}  // namespace tcpinfo
