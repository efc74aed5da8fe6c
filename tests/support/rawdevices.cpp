#include "tests/support/rawdevices.h"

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

namespace {

[[noreturn]] void throwErrno(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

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

std::uint16_t boundPort(int fd)
{
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
        throwErrno("getsockname");
    }
    return ntohs(bound.sin_port);
}

// A TCP socket bound to `address`:`port`, listening with `backlog`.
// The receive buffer is set before listen so that connections inherit it
// and the window they announce fits it.
int listenOn(const std::string& address, std::uint16_t port, int backlog, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throwErrno("socket");
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (receiveBuffer > 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    const sockaddr_in endpoint = endpointOf(address, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) != 0 || ::listen(fd, backlog) != 0) {
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "bind/listen " + address);
    }
    return fd;
}

// Closing with a zero linger time sends a reset instead of an orderly close.
void resetAndClose(int fd)
{
    const linger abortive{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(fd);
}

}  // namespace

RecordingDevice::RecordingDevice() : RecordingDevice(Options{}) {}

RecordingDevice::RecordingDevice(Options options) : options_(std::move(options))
{
    listener_ = listenOn(options_.address, options_.port, SOMAXCONN, options_.receiveBuffer);
    port_ = boundPort(listener_);
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        ::close(listener_);
        throwErrno("pipe2");
    }
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    thread_ = std::thread([this] { acceptLoop(); });
}

RecordingDevice::~RecordingDevice()
{
    const char stop = 0;
    (void)!::write(wakeWrite_, &stop, 1);
    thread_.join();
    for (const int fd : held_) {
        ::close(fd);
    }
    ::close(listener_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

bool RecordingDevice::waitForConnections(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, limit, [&] { return connections_.size() >= count; });
}

std::vector<RecordedConnection> RecordingDevice::connections() const
{
    const std::lock_guard lock(mutex_);
    return connections_;
}

void RecordingDevice::acceptLoop()
{
    while (waitReadable(listener_)) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            serve(connection);
        }
    }
}

void RecordingDevice::serve(int connection)
{
    switch (options_.behaviour) {
    case Behaviour::CloseAtOnce:
        ::close(connection);
        finish({});
        return;
    case Behaviour::ResetAtOnce:
        resetAndClose(connection);
        finish({});
        return;
    case Behaviour::NeverRead: held_.push_back(connection); return;
    case Behaviour::Record:
    case Behaviour::ResetAfterFirstRead: break;
    }
    RecordedConnection recorded = record(connection);
    if (options_.behaviour == Behaviour::ResetAfterFirstRead) {
        resetAndClose(connection);
    } else {
        ::close(connection);
    }
    finish(std::move(recorded));
}

RecordedConnection RecordingDevice::record(int connection)
{
    RecordedConnection recorded;
    std::string chunk(options_.readSize, '\0');
    bool replied = false;
    replyIfDue(connection, 0, replied);
    while (waitReadable(connection)) {
        std::this_thread::sleep_for(options_.readPause);
        const ssize_t got = ::recv(connection, chunk.data(), chunk.size(), 0);
        if (got > 0) {
            recorded.bytes.append(chunk, 0, static_cast<std::size_t>(got));
            replyIfDue(connection, recorded.bytes.size(), replied);
            if (options_.behaviour == Behaviour::ResetAfterFirstRead) {
                break;
            }
        } else if (got == 0) {
            recorded.peerClosed = true;
            break;
        } else if (errno != EINTR) {
            recorded.endError = errno;
            break;
        }
    }
    return recorded;
}

void RecordingDevice::replyIfDue(int connection, std::size_t received, bool& replied) const
{
    if (replied || options_.reply.empty() || received < options_.replyAfter) {
        return;
    }
    replied = true;
    // The client may be gone already; a failed reply is part of what is tested.
    (void)::send(connection, options_.reply.data(), options_.reply.size(), MSG_NOSIGNAL);
}

// Waits for `fd` to have something to read; false once the device stops.
bool RecordingDevice::waitReadable(int fd) const
{
    pollfd watched[2] = {{fd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        return watched[1].revents == 0;
    }
}

void RecordingDevice::finish(RecordedConnection connection)
{
    {
        const std::lock_guard lock(mutex_);
        connections_.push_back(std::move(connection));
    }
    ended_.notify_all();
}

UnresponsivePeer::UnresponsivePeer(const std::string& address, std::uint16_t port)
{
    listener_ = listenOn(address, port, 0);
    port_ = boundPort(listener_);
    queued_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in endpoint = endpointOf(address, port_);
    if (queued_ < 0 || ::connect(queued_, reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) != 0) {
        const int error = errno;
        if (queued_ >= 0) {
            ::close(queued_);
        }
        ::close(listener_);
        throw std::system_error(error, std::generic_category(), "filling the accept queue");
    }
}

UnresponsivePeer::~UnresponsivePeer()
{
    ::close(queued_);
    ::close(listener_);
}

std::uint16_t unusedLoopbackPort()
{
    const int fd = listenOn("127.0.0.1", 0, 1);
    const std::uint16_t port = boundPort(fd);
    ::close(fd);
    return port;
}

}  // namespace testsupport
