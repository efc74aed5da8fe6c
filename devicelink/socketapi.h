#pragma once

// The few socket operations an upload needs, behind one small interface so the
// upload itself has no platform code. Each platform has its own file under
// platform/; tests decorate the interface to shorten time-outs or inject faults.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "devicelink/uploadcancel.h"

// A socket as the platform knows it, widened to hold both a POSIX descriptor
// and a Winsock SOCKET. All bits one means "no socket", as INVALID_SOCKET does.
using SocketHandle = std::uintptr_t;
inline constexpr SocketHandle InvalidSocket = ~SocketHandle{0};

// An IPv4 endpoint, both parts in network byte order, ready for sockaddr_in.
struct Ipv4Endpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

// Only the low 16 bits of a port number name a TCP port.
constexpr std::uint16_t lowPortBits(int port)
{
    return static_cast<std::uint16_t>(static_cast<unsigned int>(port) & 0xFFFFu);
}

// The platform's number for "network is unreachable" (ENETUNREACH,
// WSAENETUNREACH): the device cannot be on any network this PC is on.
extern const int NetworkUnreachableError;

// The platform's number for an operation that was cancelled (ECANCELED,
// WSA_OPERATION_ABORTED): what an upload ended by UploadCancel reports.
extern const int OperationCancelledError;

// Every operation that can fail returns 0 on success and otherwise the
// platform's error number, captured right at the failing call (errno, or
// WSAGetLastError); a time-out reports the platform's "timed out" number, and
// a wait ended by `cancel` (which may be null) OperationCancelledError.
class SocketApi {
public:
    virtual ~SocketApi() = default;

    // Brings the socket library up for one upload (WSAStartup); a no-op where
    // sockets need no library. Every successful start-up is matched by cleanup().
    virtual int startup() = 0;
    virtual void cleanup() = 0;

    // `host` parsed as inet_addr does, unchecked: text that is no address gives
    // the all-ones address and the connect reports what the system makes of it.
    virtual Ipv4Endpoint makeEndpoint(const std::string& host, int port) = 0;

    // An IPv4 stream socket; `socket` is InvalidSocket unless this returns 0.
    virtual int openStream(SocketHandle& socket) = 0;

    // 0 when `endpoint` is an address of this PC or lies inside the IPv4
    // subnet of one of its interfaces that are up, so that nothing sent to it
    // passes a gateway; NetworkUnreachableError otherwise. Sends nothing.
    virtual int checkOnLink(const Ipv4Endpoint& endpoint) = 0;

    // Connects, waiting at most `timeout` for the connection to stand.
    virtual int connectTo(SocketHandle socket, const Ipv4Endpoint& endpoint, std::chrono::milliseconds timeout,
                          const UploadCancel* cancel) = 0;

    // Sends every byte, over as many partial sends as it takes, within
    // `timeout` for the whole text. A peer that resets never raises a signal.
    virtual int sendAll(SocketHandle socket, std::string_view bytes, std::chrono::milliseconds timeout,
                        const UploadCancel* cancel) = 0;

    // Waits at most `timeout` until the peer's TCP has acknowledged every byte
    // sent (`sentBytes` in all, every byte the socket was given), reading and
    // dropping unexamined whatever the peer sends meanwhile, so that the close
    // that follows cannot reset the connection and throw away bytes still on
    // their way. A reset first is the reset's error.
    virtual int awaitAcknowledged(SocketHandle socket, std::size_t sentBytes, std::chrono::milliseconds timeout,
                                  const UploadCancel* cancel) = 0;

    // Result ignored: nothing useful can be done about a failed close.
    virtual void close(SocketHandle socket) = 0;

protected:
    SocketApi() = default;
    SocketApi(const SocketApi&) = default;
    SocketApi& operator=(const SocketApi&) = default;
};

// The sockets of the platform the program was built for.
SocketApi& systemSockets();
