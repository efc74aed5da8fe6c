// Sockets on Windows: Winsock 2, WSAGetLastError, select.

// inet_addr is the parser the device address is defined by; the compiler's advice to use
// inet_pton instead does not apply.
#ifndef _WINSOCK_DEPRECATED_NO_WARNINGS
#define _WINSOCK_DEPRECATED_NO_WARNINGS
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>

#include "devicelink/socketapi.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <optional>
#include <thread>

#include "devicelink/platform/acknowledgement.h"
#include "devicelink/platform/onlink.h"
#include "devicelink/platform/tcpinfo_win.h"

const int NetworkUnreachableError = WSAENETUNREACH;
const int OperationCancelledError = WSA_OPERATION_ABORTED;

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks at its cancel: select() cannot watch anything but sockets.
constexpr std::chrono::milliseconds CancelSlice{10};

// The waits for the acknowledgement start short, since on a near link it comes within microseconds,
// and grow to a bound that keeps the time lost after its arrival near a millisecond (select may
// round a short wait up to the system's timer tick; the device's reply, which mostly comes with the
// acknowledgement, ends the wait at once).
constexpr std::chrono::microseconds FirstAcknowledgementSlice{20};
constexpr std::chrono::microseconds LastAcknowledgementSlice{1000};

SOCKET winsockOf(SocketHandle socket)
{
    return static_cast<SOCKET>(socket);
}

// A set that holds `socket` alone, filled by hand: Windows' fd_set is a counted array, and its
// FD_SET macro draws compiler warnings of its own.
fd_set setOf(SOCKET socket)
{
    fd_set set{};
    set.fd_count = 1;
    set.fd_array[0] = socket;
    return set;
}

// What is left of the time until `deadline`, rounded up to whole microseconds.
timeval timeLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now()).count();
    const long long bounded = std::clamp<long long>(left, 0, static_cast<long long>(INT_MAX) * 1000000);
    timeval tv{};
    tv.tv_sec = static_cast<long>(bounded / 1000000);
    tv.tv_usec = static_cast<long>(bounded % 1000000);
    return tv;
}

// 0 once select finds `socket` in one of the given sets, WSAETIMEDOUT when `deadline` passes
// first, WSA_OPERATION_ABORTED once `cancel` is set, looked at between slices of CancelSlice.
int selectUntil(const fd_set* writable, const fd_set* failed, const fd_set* readable, Clock::time_point deadline,
                const UploadCancel* cancel)
{
    for (;;) {
        if (cancel != nullptr && cancel->cancelled()) {
            return WSA_OPERATION_ABORTED;
        }
        if (Clock::now() >= deadline) {
            return WSAETIMEDOUT;
        }
        const Clock::time_point sliceEnd =
            cancel != nullptr ? std::min(deadline, Clock::now() + CancelSlice) : deadline;
        // select empties the sets it is given of every socket that is not ready: fresh copies each time.
        fd_set writableNow = writable != nullptr ? *writable : fd_set{};
        fd_set failedNow = failed != nullptr ? *failed : fd_set{};
        fd_set readableNow = readable != nullptr ? *readable : fd_set{};
        timeval left = timeLeft(sliceEnd);
        const int ready =
            ::select(0, readable != nullptr ? &readableNow : nullptr, writable != nullptr ? &writableNow : nullptr,
                     failed != nullptr ? &failedNow : nullptr, &left);
        if (ready == SOCKET_ERROR) {
            return ::WSAGetLastError();
        }
        if (ready > 0) {
            return 0;
        }
    }
}

// 0 once a connect in progress has ended, either way. select rather than WSAPoll: WSAPoll on
// Windows before 10 version 2004 never reports a failed connect, so a refused connection would wait
// out the whole bound. A failed connect shows in the exception set.
int waitUntilConnectEnds(SOCKET socket, Clock::time_point deadline, const UploadCancel* cancel)
{
    const fd_set watched = setOf(socket);
    return selectUntil(&watched, &watched, nullptr, deadline, cancel);
}

// 0 once `socket` takes more bytes (or has an error for the next send to report).
int waitUntilWritable(SOCKET socket, Clock::time_point deadline, const UploadCancel* cancel)
{
    const fd_set watched = setOf(socket);
    return selectUntil(&watched, nullptr, nullptr, deadline, cancel);
}

// 0 once `socket` has bytes, an orderly end or a reset to read.
int waitUntilReadable(SOCKET socket, Clock::time_point deadline, const UploadCancel* cancel)
{
    const fd_set watched = setOf(socket);
    return selectUntil(nullptr, nullptr, &watched, deadline, cancel);
}

// Reads and drops whatever the peer has sent, unexamined; sets `peerFinished` at its orderly end.
// 0, or the error that ended the connection.
int dropIncoming(SOCKET socket, bool& peerFinished)
{
    char scrap[16 * 1024];
    for (;;) {
        const int got = ::recv(socket, scrap, static_cast<int>(sizeof scrap), 0);
        if (got > 0) {
            continue;
        }
        if (got == 0) {
            peerFinished = true;
            return 0;
        }
        const int error = ::WSAGetLastError();
        return error == WSAEWOULDBLOCK ? 0 : error;
    }
}

// The outcome of a non-blocking connect that has ended.
int connectOutcome(SOCKET socket)
{
    int error = 0;
    int size = static_cast<int>(sizeof error);
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) {
        return ::WSAGetLastError();
    }
    return error;
}

// What SIO_TCP_INFO tells of the sending on `socket`; WSAEOPNOTSUPP also where the system fills in
// fewer members than are read here.
int readSendCounters(SOCKET socket, TcpSendCounters& counters)
{
    DWORD version = tcpinfo::Version0;
    tcpinfo::InfoV0 info{};
    DWORD filled = 0;
    if (::WSAIoctl(socket, tcpinfo::ControlCode, &version, sizeof version, &info, sizeof info, &filled, nullptr,
                   nullptr) != 0) {
        return ::WSAGetLastError();
    }
    if (filled < tcpinfo::SizeNeeded) {
        return WSAEOPNOTSUPP;
    }
    counters.open = info.State == tcpinfo::Established || info.State == tcpinfo::CloseWait;
    counters.bytesOut = info.BytesOut;
    counters.bytesRetransmitted = info.BytesRetrans;
    counters.bytesInFlight = info.BytesInFlight;
    counters.sendWindow = info.SndWnd;
    counters.maxSegment = info.Mss;
    return 0;
}

// How a system without SIO_TCP_INFO (Windows before 10 version 1703, wine) answers it.
bool statisticsMissing(int error)
{
    return error == WSAEOPNOTSUPP || error == WSAEINVAL;
}

// Waits until `until` for the peer's bytes or the cancel; once the peer has finished, its end
// would wake select at once, so then for the time alone. WSAETIMEDOUT when `until` has come.
int pauseForAcknowledgement(SOCKET socket, bool peerFinished, Clock::time_point until, const UploadCancel* cancel)
{
    if (!peerFinished) {
        return waitUntilReadable(socket, until, cancel);
    }
    if (cancel != nullptr && cancel->cancelled()) {
        return WSA_OPERATION_ABORTED;
    }
    std::this_thread::sleep_until(until);
    return WSAETIMEDOUT;
}

// Looks at the connection's TCP statistics until they show all `sentBytes` acknowledged, reading
// and dropping what the peer sends meanwhile; no event tells of an acknowledgement. Nothing when
// the system keeps no such statistics.
std::optional<int> pollUntilAcknowledged(SOCKET socket, std::size_t sentBytes, Clock::time_point deadline,
                                         const UploadCancel* cancel)
{
    std::chrono::microseconds slice = FirstAcknowledgementSlice;
    bool peerFinished = false;
    for (bool firstLook = true;; firstLook = false) {
        // A reset shows as recv's error; one that passes unseen leaves the connection closed, which
        // the statistics never count as acknowledged.
        if (const int error = dropIncoming(socket, peerFinished); error != 0) {
            return error;
        }
        TcpSendCounters counters;
        if (const int error = readSendCounters(socket, counters); error != 0) {
            if (firstLook && statisticsMissing(error)) {
                return std::nullopt;
            }
            return error;
        }
        if (allBytesAcknowledged(counters, sentBytes)) {
            return 0;
        }
        const int waited =
            pauseForAcknowledgement(socket, peerFinished, std::min(deadline, Clock::now() + slice), cancel);
        if (waited != 0 && waited != WSAETIMEDOUT) {
            return waited;
        }
        if (Clock::now() >= deadline) {
            return WSAETIMEDOUT;
        }
        slice = std::min(slice * 2, LastAcknowledgementSlice);
    }
}

// Where the statistics are missing: the request is ended with an orderly shutdown and the wait
// lasts until the peer ends its side too, for by then its TCP has had every byte before our end.
// A peer that keeps the connection open past the request runs into the deadline, bytes and all.
int drainAfterShutdown(SOCKET socket, Clock::time_point deadline, const UploadCancel* cancel)
{
    if (::shutdown(socket, SD_SEND) != 0) {
        return ::WSAGetLastError();
    }
    bool peerFinished = false;
    for (;;) {
        if (const int error = dropIncoming(socket, peerFinished); error != 0 || peerFinished) {
            return error;
        }
        if (const int error = waitUntilReadable(socket, deadline, cancel); error != 0) {
            return error;
        }
    }
}

// One send takes at most what its int length can say.
int sendLength(std::string_view bytes)
{
    return static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
}

class WinsockSockets final : public SocketApi {
public:
    // WSAStartup reports its failure as its result, not through WSAGetLastError.
    int startup() override
    {
        WSADATA granted{};
        return ::WSAStartup(MAKEWORD(2, 2), &granted);
    }

    void cleanup() override { ::WSACleanup(); }

    Ipv4Endpoint makeEndpoint(const std::string& host, int port) override
    {
        return {static_cast<std::uint32_t>(::inet_addr(host.c_str())), ::htons(lowPortBits(port))};
    }

    // Non-blocking from the start so that connect and send can be bounded.
    int openStream(SocketHandle& socket) override
    {
        socket = InvalidSocket;
        const SOCKET created = ::socket(AF_INET, SOCK_STREAM, 0);
        if (created == INVALID_SOCKET) {
            return ::WSAGetLastError();
        }
        // FIONBIO is an unsigned constant with the top bit set; ioctlsocket takes its command as long.
        u_long nonBlocking = 1;
        if (::ioctlsocket(created, static_cast<long>(FIONBIO), &nonBlocking) != 0) {
            const int error = ::WSAGetLastError();
            ::closesocket(created);
            return error;
        }
        socket = static_cast<SocketHandle>(created);
        return 0;
    }

    int checkOnLink(const Ipv4Endpoint& endpoint) override { return checkOnLinkAddress(endpoint.address); }

    int connectTo(SocketHandle socket, const Ipv4Endpoint& endpoint, std::chrono::milliseconds timeout,
                  const UploadCancel* cancel) override
    {
        sockaddr_in device{};
        device.sin_family = AF_INET;
        device.sin_addr.s_addr = endpoint.address;
        device.sin_port = endpoint.port;
        const SOCKET s = winsockOf(socket);
        if (::connect(s, reinterpret_cast<const sockaddr*>(&device), static_cast<int>(sizeof device)) == 0) {
            return 0;
        }
        if (const int error = ::WSAGetLastError(); error != WSAEWOULDBLOCK) {
            return error;
        }
        if (const int error = waitUntilConnectEnds(s, Clock::now() + timeout, cancel); error != 0) {
            return error;
        }
        return connectOutcome(s);
    }

    int sendAll(SocketHandle socket, std::string_view bytes, std::chrono::milliseconds timeout,
                const UploadCancel* cancel) override
    {
        const SOCKET s = winsockOf(socket);
        const auto deadline = Clock::now() + timeout;
        while (!bytes.empty()) {
            const int sent = ::send(s, bytes.data(), sendLength(bytes), 0);
            if (sent != SOCKET_ERROR) {
                bytes.remove_prefix(static_cast<std::size_t>(sent));
                continue;
            }
            if (const int error = ::WSAGetLastError(); error != WSAEWOULDBLOCK) {
                return error;
            }
            if (const int error = waitUntilWritable(s, deadline, cancel); error != 0) {
                return error;
            }
        }
        return 0;
    }

    // The TCP statistics where the system keeps them: the connection stays as the device leaves
    // it, open or not. Elsewhere the shutdown and drain, which needs the device to close.
    int awaitAcknowledged(SocketHandle socket, std::size_t sentBytes, std::chrono::milliseconds timeout,
                          const UploadCancel* cancel) override
    {
        const SOCKET s = winsockOf(socket);
        const auto deadline = Clock::now() + timeout;
        if (const std::optional<int> outcome = pollUntilAcknowledged(s, sentBytes, deadline, cancel)) {
            return *outcome;
        }
        return drainAfterShutdown(s, deadline, cancel);
    }

    void close(SocketHandle socket) override { ::closesocket(winsockOf(socket)); }
};

}  // namespace

SocketApi& systemSockets()
{
    static WinsockSockets sockets;
    return sockets;
}
