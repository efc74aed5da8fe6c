/*
 * Runs real TCP endpoints on loopback for upload tests. The recording listener binds and listens
 * in its constructor, then one thread accepts a connection, reads it to its end and files the
 * result under a mutex, where waiting tests find it. Its waits are cut into short intervals so
 * that the destructor's stop flag is noticed. The other peer has no thread: it works only through
 * the state of its accept queue.
 */
#include "windows/support/winsockdevices.h"

#include <ws2tcpip.h>

#include <stdexcept>

namespace wintest {

namespace {

using namespace std::chrono_literals;

// How often the stand-ins' threads look up from a wait to see whether they should stop.
constexpr auto StopCheckInterval = 20ms;

[[noreturn]] void fail(const char* what)
{
    // WSAGetLastError holds the calling thread's latest error, so call this straight after the
    // failed call, before any other Winsock call.
    throw std::runtime_error(std::string(what) + " failed, error " + std::to_string(::WSAGetLastError()));
}

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    address.sin_port = ::htons(port);
    return address;
}

SOCKET boundLoopbackSocket()
{
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) {
        fail("socket");
    }
    // Port 0 lets the system choose a free port, so tests need no fixed one; portOf reads the
    // choice back. The caller owns the returned socket, which is not listening yet.
    const sockaddr_in address = loopback(0);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&address), static_cast<int>(sizeof address)) != 0) {
        fail("bind");
    }
    return s;
}

std::uint16_t portOf(SOCKET s)
{
    sockaddr_in address{};
    int size = static_cast<int>(sizeof address);
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        fail("getsockname");
    }
    return ::ntohs(address.sin_port);
}

// True once `s` has something to read (data, an orderly close, a reset or a connection to
// accept) within one stop-check interval.
bool readableSoon(SOCKET s)
{
    fd_set readable{};
    readable.fd_count = 1;
    readable.fd_array[0] = s;
    // The 20 ms interval becomes 20000 in the microseconds field.
    timeval wait{0, static_cast<long>(std::chrono::microseconds(StopCheckInterval).count())};
    // A time-out gives 0 and an error gives SOCKET_ERROR; both count as not readable, and the
    // callers then check their stop flag again.
    return ::select(0, &readable, nullptr, nullptr, &wait) == 1;
}

}  // namespace

WinsockSession::WinsockSession()
{
    WSADATA granted{};
    // WSAStartup returns its error directly; WSAGetLastError cannot be used when start-up has
    // failed.
    if (const int error = ::WSAStartup(MAKEWORD(2, 2), &granted); error != 0) {
        throw std::runtime_error("WSAStartup failed, error " + std::to_string(error));
    }
}

WinsockSession::~WinsockSession()
{
    ::WSACleanup();
}

RecordingListener::RecordingListener() : RecordingListener(Options{}) {}

// session_ is the first member, so Winsock is up before any socket is made here and is released
// only after the destructor body has closed the listener.
RecordingListener::RecordingListener(Options options) : options_(options)
{
    listener_ = boundLoopbackSocket();
    // Set on the listener so that accepted connections start with it, window scale included.
    if (options_.receiveBuffer > 0 &&
        ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&options_.receiveBuffer),
                     static_cast<int>(sizeof options_.receiveBuffer)) != 0) {
        fail("setsockopt SO_RCVBUF");
    }
    if (::listen(listener_, SOMAXCONN) != 0) {
        fail("listen");
    }
    port_ = portOf(listener_);
    // Started last because the thread reads options_ and listener_ without a lock; neither changes
    // while it runs.
    thread_ = std::thread([this] { acceptLoop(); });
}

RecordingListener::~RecordingListener()
{
    stopping_ = true;
    // The thread must be finished before the listener closes, since it may still be selecting or
    // accepting on it.
    thread_.join();
    ::closesocket(listener_);
}

bool RecordingListener::waitForConnections(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(mutex_);
    // Only connections passed to finish count, so with neverRead set this waits out the whole
    // limit for any count above 0.
    return ended_.wait_for(lock, limit, [&] { return connections_.size() >= count; });
}

std::vector<ReceivedConnection> RecordingListener::connections() const
{
    std::lock_guard lock(mutex_);
    return connections_;
}

void RecordingListener::acceptLoop()
{
    while (!stopping_) {
        if (!readableSoon(listener_)) {
            continue;
        }
        const SOCKET connection = ::accept(listener_, nullptr, nullptr);
        if (connection == INVALID_SOCKET) {
            continue;
        }
        // Connections are served strictly in turn: a second client stays in the accept queue until
        // the first has ended.
        if (options_.neverRead) {
            holdUnread(connection);
        } else {
            finish(record(connection));
        }
        ::closesocket(connection);
    }
}

ReceivedConnection RecordingListener::record(SOCKET connection)
{
    ReceivedConnection received;
    std::string chunk(options_.readSize, '\0');
    while (!stopping_) {
        if (options_.readPause.count() > 0) {
            std::this_thread::sleep_for(options_.readPause);
        }
        if (!readableSoon(connection)) {
            continue;
        }
        const int got = ::recv(connection, chunk.data(), static_cast<int>(chunk.size()), 0);
        if (got > 0) {
            received.bytes.append(chunk.data(), static_cast<std::size_t>(got));
        } else {
            // recv returns 0 for an orderly close. If the listener is stopped instead, this branch
            // is not reached and the result keeps peerClosed false with endError 0, which tells it
            // apart from both other endings.
            received.peerClosed = got == 0;
            received.endError = got == 0 ? 0 : ::WSAGetLastError();
            break;
        }
    }
    return received;
}

void RecordingListener::holdUnread(SOCKET connection)
{
    (void)connection;
    while (!stopping_) {
        std::this_thread::sleep_for(StopCheckInterval);
    }
}

void RecordingListener::finish(ReceivedConnection connection)
{
    {
        std::lock_guard lock(mutex_);
        connections_.push_back(std::move(connection));
    }
    // Notifying after the lock is released lets a woken waiter take the mutex at once.
    ended_.notify_all();
}

UnresponsivePeer::UnresponsivePeer()
{
    listener_ = boundLoopbackSocket();
    if (::listen(listener_, 0) != 0) {
        fail("listen");
    }
    port_ = portOf(listener_);
    // Fills the one place of the accept queue; blocking, so it has completed on return.
    queued_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(port_);
    if (queued_ == INVALID_SOCKET ||
        ::connect(queued_, reinterpret_cast<const sockaddr*>(&address), static_cast<int>(sizeof address)) != 0) {
        fail("connect to fill the accept queue");
    }
}

UnresponsivePeer::~UnresponsivePeer()
{
    ::closesocket(queued_);
    ::closesocket(listener_);
}

std::uint16_t unusedLoopbackPort()
{
    WinsockSession session;
    const SOCKET s = boundLoopbackSocket();
    const std::uint16_t port = portOf(s);
    ::closesocket(s);
    return port;
}

}  // namespace wintest
