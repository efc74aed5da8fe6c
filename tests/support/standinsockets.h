#pragma once

// The platform's sockets as the stand-in devices and the upload tests need them, one file per
// platform under platform/ (BSD sockets, Winsock). The stand-ins themselves (rawdevices.cpp) are
// written once on top of this.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "devicelink/socketapi.h"

namespace testsupport {

// The platform's numbers for what an upload can meet (errno values, or Winsock's WSAE... codes).
extern const int ConnectionRefusedError;
extern const int TimedOutError;

// Codes the socket library's start-up can fail with, for tests to inject: WSAStartup's own, or
// on POSIX, where start-up never fails by itself, one code that stands for them.
std::vector<int> startupFailureErrors();

// Shrinks a connected socket's send buffer, so that a large text goes out over many partial sends.
void shrinkSendBuffer(SocketHandle socket, int bytes);

// Whether the system tells how much of what a connection sent is acknowledged while it stays open
// (POSIX: always; Windows: where it answers SIO_TCP_INFO, which wine does not). Where it does not,
// an upload learns of the acknowledgement only from the device's close.
bool acknowledgementsVisible();

namespace standin {

// Holds the socket library for as long as it lives (WSAStartup on Windows; nothing on POSIX): the
// upload's own start-up and clean-up then never take the library, and with it a stand-in's
// sockets, away underneath it.
class SocketLibrary {
public:
    SocketLibrary();
    ~SocketLibrary();
    SocketLibrary(const SocketLibrary&) = delete;
    SocketLibrary& operator=(const SocketLibrary&) = delete;
};

// The system's longest accept queue (SOMAXCONN).
extern const int LongestBacklog;

// A TCP socket bound to `address`:`port` (0: ephemeral) and listening with `backlog`. A
// `receiveBuffer` above 0 is set before listening, so that connections inherit it and the window
// they announce fits it. Throws when the system refuses.
SocketHandle listenOn(const std::string& address, std::uint16_t port, int backlog, int receiveBuffer = 0);

// A blocking connect to `address`:`port`; throws when it does not stand.
SocketHandle connectTo(const std::string& address, std::uint16_t port);

std::uint16_t boundPort(SocketHandle socket);

// The next connection of `listener`; InvalidSocket when accepting failed.
SocketHandle acceptConnection(SocketHandle listener);

// One read of at most `size` bytes: `size` 0 with `error` 0 is the peer's orderly close; `error`
// is the platform's number for what ended the connection otherwise. Interrupted reads are retried.
struct Received {
    std::size_t size = 0;
    int error = 0;
};
Received receiveSome(SocketHandle connection, char* buffer, std::size_t size);

// Writes what the send buffer takes of `bytes`, never raising a signal; the peer may be gone.
void sendSome(SocketHandle connection, std::string_view bytes);

void closeSocket(SocketHandle socket);

// Closes with a zero linger time, so that the peer gets a reset instead of an orderly close.
void resetAndClose(SocketHandle socket);

// Lets one thread stop another's wait for a socket at once.
class Wake {
public:
    Wake();
    ~Wake();
    Wake(const Wake&) = delete;
    Wake& operator=(const Wake&) = delete;

    // From then on every wait returns false.
    void signal();

    // Waits until `socket` has something to read (data, a close, a reset, a connection to
    // accept); false once signalled.
    bool waitReadable(SocketHandle socket) const;

private:
    SocketHandle readEnd_ = InvalidSocket;
    SocketHandle writeEnd_ = InvalidSocket;
};

}  // namespace standin

}  // namespace testsupport
