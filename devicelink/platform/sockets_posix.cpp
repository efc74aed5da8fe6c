// Sockets on POSIX systems: file descriptors, errno, poll.

#include "devicelink/socketapi.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

const int NetworkUnreachableError = ENETUNREACH;

namespace {

using Clock = std::chrono::steady_clock;

int descriptorOf(SocketHandle socket)
{
    return static_cast<int>(socket);
}

// 0 once `fd` takes more bytes (or has an error to report), ETIMEDOUT when
// `deadline` passes first.
int waitUntilWritable(int fd, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return ETIMEDOUT;
        }
        pollfd entry{fd, POLLOUT, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (ready > 0) {
            return 0;
        }
        if (ready == 0) {
            return ETIMEDOUT;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

// The outcome of a non-blocking connect that has finished.
int connectOutcome(int fd)
{
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        return errno;
    }
    return error;
}

class PosixSockets final : public SocketApi {
public:
    int startup() override { return 0; }
    void cleanup() override {}

    Ipv4Endpoint makeEndpoint(const std::string& host, int port) override
    {
        return {static_cast<std::uint32_t>(::inet_addr(host.c_str())), htons(lowPortBits(port))};
    }

    // Non-blocking from the start so that connect and send can be bounded;
    // close-on-exec so a browser we launch later does not inherit it.
    int openStream(SocketHandle& socket) override
    {
        socket = InvalidSocket;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return errno;
        }
        socket = static_cast<SocketHandle>(fd);
        return 0;
    }

    int connectTo(SocketHandle socket, const Ipv4Endpoint& endpoint, std::chrono::milliseconds timeout) override
    {
        sockaddr_in device{};
        device.sin_family = AF_INET;
        device.sin_addr.s_addr = endpoint.address;
        device.sin_port = endpoint.port;
        const int fd = descriptorOf(socket);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&device), sizeof device) == 0) {
            return 0;
        }
        // An interrupted connect carries on in the background, like one in progress.
        if (const int error = errno; error != EINPROGRESS && error != EINTR) {
            return error;
        }
        if (const int error = waitUntilWritable(fd, Clock::now() + timeout); error != 0) {
            return error;
        }
        return connectOutcome(fd);
    }

    int sendAll(SocketHandle socket, std::string_view bytes, std::chrono::milliseconds timeout) override
    {
        const int fd = descriptorOf(socket);
        const auto deadline = Clock::now() + timeout;
        while (!bytes.empty()) {
            // MSG_NOSIGNAL: a device that resets the connection gives EPIPE or
            // ECONNRESET here instead of a SIGPIPE that would end the program.
            const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent >= 0) {
                bytes.remove_prefix(static_cast<std::size_t>(sent));
                continue;
            }
            const int error = errno;
            if (error == EINTR) {
                continue;
            }
            if (error != EAGAIN && error != EWOULDBLOCK) {
                return error;
            }
            if (const int waitError = waitUntilWritable(fd, deadline); waitError != 0) {
                return waitError;
            }
        }
        return 0;
    }

    void close(SocketHandle socket) override { ::close(descriptorOf(socket)); }
};

}  // namespace

SocketApi& systemSockets()
{
    static PosixSockets sockets;
    return sockets;
}
