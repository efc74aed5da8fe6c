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

const int NetworkUnreachableError = WSAENETUNREACH;

namespace {

using Clock = std::chrono::steady_clock;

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
// first.
int selectUntil(fd_set* writable, fd_set* failed, Clock::time_point deadline)
{
    timeval left = timeLeft(deadline);
    const int ready = ::select(0, nullptr, writable, failed, &left);
    if (ready == SOCKET_ERROR) {
        return ::WSAGetLastError();
    }
    return ready == 0 ? WSAETIMEDOUT : 0;
}

// 0 once a connect in progress has ended, either way. select rather than WSAPoll: WSAPoll on
// Windows before 10 version 2004 never reports a failed connect, so a refused connection would wait
// out the whole bound. A failed connect shows in the exception set.
int waitUntilConnectEnds(SOCKET socket, Clock::time_point deadline)
{
    fd_set writable = setOf(socket);
    fd_set failed = setOf(socket);
    return selectUntil(&writable, &failed, deadline);
}

// 0 once `socket` takes more bytes (or has an error for the next send to report).
int waitUntilWritable(SOCKET socket, Clock::time_point deadline)
{
    fd_set writable = setOf(socket);
    return selectUntil(&writable, nullptr, deadline);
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

    int connectTo(SocketHandle socket, const Ipv4Endpoint& endpoint, std::chrono::milliseconds timeout) override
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
        if (const int error = waitUntilConnectEnds(s, Clock::now() + timeout); error != 0) {
            return error;
        }
        return connectOutcome(s);
    }

    int sendAll(SocketHandle socket, std::string_view bytes, std::chrono::milliseconds timeout) override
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
            if (const int error = waitUntilWritable(s, deadline); error != 0) {
                return error;
            }
        }
        return 0;
    }

    void close(SocketHandle socket) override { ::closesocket(winsockOf(socket)); }
};

}  // namespace

SocketApi& systemSockets()
{
    static WinsockSockets sockets;
    return sockets;
}
