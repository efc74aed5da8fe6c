// Sockets on POSIX systems: file descriptors, errno, poll.

#include "devicelink/socketapi.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "devicelink/platform/onlink.h"

const int NetworkUnreachableError = ENETUNREACH;
const int OperationCancelledError = ECANCELED;

namespace {

using Clock = std::chrono::steady_clock;

int descriptorOf(SocketHandle socket)
{
    return static_cast<int>(socket);
}

// How often a wait looks at a cancel that has no descriptor to watch.
constexpr std::chrono::milliseconds CancelSlice{10};

// The waits for the acknowledgement start short, since on a near link it
// comes within microseconds, and grow to a bound that keeps the time lost
// after its arrival under a millisecond.
constexpr std::chrono::microseconds FirstAcknowledgementSlice{20};
constexpr std::chrono::microseconds LastAcknowledgementSlice{1000};

timespec timespecOf(Clock::duration left)
{
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
    ts.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    return ts;
}

// 0 once `fd` reports one of `events` (or an error), ETIMEDOUT when `deadline`
// passes first, ECANCELED as soon as `cancel` is set. A negative `fd` waits
// for the deadline or the cancel alone.
int waitFor(int fd, short events, Clock::time_point deadline, const UploadCancel* cancel)
{
    const int wake = cancel != nullptr ? cancel->wakeDescriptor() : -1;
    for (;;) {
        if (cancel != nullptr && cancel->cancelled()) {
            return ECANCELED;
        }
        Clock::duration left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            return ETIMEDOUT;
        }
        if (cancel != nullptr && wake < 0) {
            left = std::min<Clock::duration>(left, CancelSlice);
        }
        pollfd watched[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
        const timespec timeout = timespecOf(left);
        const int ready = ::ppoll(watched, 2, &timeout, nullptr);
        if (ready < 0 && errno != EINTR) {
            return errno;
        }
        if (ready > 0 && watched[0].revents != 0 && watched[1].revents == 0) {
            return 0;
        }
    }
}

// 0 once `fd` takes more bytes (or has an error to report).
int waitUntilWritable(int fd, Clock::time_point deadline, const UploadCancel* cancel)
{
    return waitFor(fd, POLLOUT, deadline, cancel);
}

// The error pending on the socket: the outcome of a non-blocking connect that
// has finished, or a reset that came since the last call.
int pendingError(int fd)
{
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        return errno;
    }
    return error;
}

// Reads and drops whatever the peer has sent, unexamined, until nothing more
// is there; notes the peer's orderly end in `peerFinished`. 0, or the error
// that ended the connection.
int dropIncoming(int fd, bool& peerFinished)
{
    char scrap[16 * 1024];
    while (!peerFinished) {
        const ssize_t got = ::recv(fd, scrap, sizeof scrap, MSG_DONTWAIT);
        if (got > 0) {
            continue;
        }
        if (got == 0) {
            peerFinished = true;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            break;
        } else if (errno != EINTR) {
            return errno;
        }
    }
    // After the peer's end reading reports no more errors; a reset that came
    // later is still pending on the socket.
    return pendingError(fd);
}

// Bytes handed to the kernel that the peer's TCP has not acknowledged yet.
int unacknowledgedBytes(int fd, int& count)
{
    return ::ioctl(fd, SIOCOUTQ, &count) == 0 ? 0 : errno;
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

    int checkOnLink(const Ipv4Endpoint& endpoint) override { return checkOnLinkAddress(endpoint.address); }

    int connectTo(SocketHandle socket, const Ipv4Endpoint& endpoint, std::chrono::milliseconds timeout,
                  const UploadCancel* cancel) override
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
        if (const int error = waitUntilWritable(fd, Clock::now() + timeout, cancel); error != 0) {
            return error;
        }
        return pendingError(fd);
    }

    int sendAll(SocketHandle socket, std::string_view bytes, std::chrono::milliseconds timeout,
                const UploadCancel* cancel) override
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
            if (const int waitError = waitUntilWritable(fd, deadline, cancel); waitError != 0) {
                return waitError;
            }
        }
        return 0;
    }

    // The kernel's count of unacknowledged bytes takes in those not sent yet, so the number sent is not needed.
    int awaitAcknowledged(SocketHandle socket, std::size_t /*sentBytes*/, std::chrono::milliseconds timeout,
                          const UploadCancel* cancel) override
    {
        const int fd = descriptorOf(socket);
        const auto deadline = Clock::now() + timeout;
        std::chrono::microseconds slice = FirstAcknowledgementSlice;
        bool peerFinished = false;
        for (;;) {
            if (const int error = dropIncoming(fd, peerFinished); error != 0) {
                return error;
            }
            int unacknowledged = 0;
            if (const int error = unacknowledgedBytes(fd, unacknowledged); error != 0) {
                return error;
            }
            if (unacknowledged == 0) {
                return 0;
            }
            // No event tells of an acknowledgement: wake for the peer's bytes
            // (once it has finished, for nothing but the cancel) or the slice.
            const int watched = peerFinished ? -1 : fd;
            const int waited = waitFor(watched, POLLIN, std::min(deadline, Clock::now() + slice), cancel);
            if (waited != 0 && waited != ETIMEDOUT) {
                return waited;
            }
            if (Clock::now() >= deadline) {
                return ETIMEDOUT;
            }
            slice = std::min(slice * 2, LastAcknowledgementSlice);
        }
    }

    void close(SocketHandle socket) override { ::close(descriptorOf(socket)); }
};

}  // namespace

SocketApi& systemSockets()
{
    static PosixSockets sockets;
    return sockets;
}
