// The stand-ins' sockets on POSIX systems: file descriptors, errno, poll, a pipe to wake a wait.

#include "tests/support/standinsockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace testsupport {

const int ConnectionRefusedError = ECONNREFUSED;
const int TimedOutError = ETIMEDOUT;

std::vector<int> startupFailureErrors()
{
    return {ENETDOWN};
}

bool acknowledgementsVisible()
{
    return true;
}

void shrinkSendBuffer(SocketHandle socket, int bytes)
{
    if (::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) != 0) {
        throw std::system_error(errno, std::generic_category(), "setsockopt SO_SNDBUF");
    }
}

namespace standin {

const int LongestBacklog = SOMAXCONN;

namespace {

// Reads errno itself, so call it straight after the failed call, before a close or anything else
// can change it.
[[noreturn]] void throwErrno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

int fdOf(SocketHandle socket)
{
    return static_cast<int>(socket);
}

// Every negative descriptor becomes InvalidSocket, so a failed accept reaches the caller as that
// one value.
SocketHandle handleOf(int fd)
{
    return fd < 0 ? InvalidSocket : static_cast<SocketHandle>(fd);
}

// Takes dotted IPv4 only; inet_pton resolves no names, so "localhost" throws.
sockaddr_in endpointOf(const std::string& address, std::uint16_t port)
{
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr) != 1) {
        throw std::invalid_argument("not an IPv4 address: " + address);
    }
    return endpoint;
}

int streamSocket()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throwErrno("socket");
    }
    return fd;
}

}  // namespace

SocketLibrary::SocketLibrary() = default;
SocketLibrary::~SocketLibrary() = default;

SocketHandle listenOn(const std::string& address, std::uint16_t port, int backlog, int receiveBuffer)
{
    const int fd = streamSocket();
    // SO_REUSEADDR lets a fixed port be bound again while connections of an earlier listener are
    // still in TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Set before listen: accepted connections inherit the size, and the window scale is settled
    // during the handshake.
    if (receiveBuffer > 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    const sockaddr_in endpoint = endpointOf(address, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) != 0 || ::listen(fd, backlog) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "bind/listen " + address);
    }
    return handleOf(fd);
}

SocketHandle connectTo(const std::string& address, std::uint16_t port)
{
    // Parsed before the socket is opened, so a malformed address throws with nothing to close.
    const sockaddr_in endpoint = endpointOf(address, port);
    const int fd = streamSocket();
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) != 0) {
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "connect " + address);
    }
    return handleOf(fd);
}

// After a bind to port 0 this is how the port the system picked becomes known.
std::uint16_t boundPort(SocketHandle socket)
{
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    if (::getsockname(fdOf(socket), reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
        throwErrno("getsockname");
    }
    return ntohs(bound.sin_port);
}

SocketHandle acceptConnection(SocketHandle listener)
{
    return handleOf(::accept4(fdOf(listener), nullptr, nullptr, SOCK_CLOEXEC));
}

// A size of 0 with error 0 means the peer closed in an orderly way; a nonzero error always comes
// with size 0. A read interrupted by a signal is retried and never reported.
Received receiveSome(SocketHandle connection, char* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::recv(fdOf(connection), buffer, size, 0);
        if (got >= 0) {
            return {static_cast<std::size_t>(got), 0};
        }
        if (errno != EINTR) {
            return {0, errno};
        }
    }
}

// MSG_NOSIGNAL turns a write to a vanished peer into an error instead of a SIGPIPE that would end
// the test process. The result is dropped, so neither a failed nor a partial send is noticed.
void sendSome(SocketHandle connection, std::string_view bytes)
{
    (void)::send(fdOf(connection), bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void closeSocket(SocketHandle socket)
{
    ::close(fdOf(socket));
}

void resetAndClose(SocketHandle socket)
{
    // Lingering switched on with a time of zero makes close discard unsent data and send a reset
    // instead of the orderly FIN.
    const linger abortive{1, 0};
    ::setsockopt(fdOf(socket), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(fdOf(socket));
}

// A pipe: one byte written makes its read end readable for good.
Wake::Wake()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throwErrno("pipe2");
    }
    readEnd_ = handleOf(ends[0]);
    writeEnd_ = handleOf(ends[1]);
}

Wake::~Wake()
{
    ::close(fdOf(readEnd_));
    ::close(fdOf(writeEnd_));
}

void Wake::signal()
{
    const char stop = 0;
    (void)!::write(fdOf(writeEnd_), &stop, 1);
}

// Waits without a time limit. False means the wake was signalled or poll failed, and the wake wins
// when both are ready, so pending data is then left unread. poll also reports hangups and errors
// that were not asked for; those return true, and the following receive finds out what happened.
bool Wake::waitReadable(SocketHandle socket) const
{
    pollfd watched[2] = {{fdOf(socket), POLLIN, 0}, {fdOf(readEnd_), POLLIN, 0}};
    while (::poll(watched, 2, -1) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return watched[1].revents == 0;
}

}  // namespace standin

}  // namespace testsupport
