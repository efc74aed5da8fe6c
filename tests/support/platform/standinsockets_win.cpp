// The stand-ins' sockets on Windows: Winsock 2, WSAGetLastError, select, a loopback datagram to
// wake a wait.

#include <winsock2.h>
#include <ws2tcpip.h>

#include "tests/support/standinsockets.h"

#include <stdexcept>

#include "devicelink/platform/tcpinfo_win.h"

namespace testsupport {

const int ConnectionRefusedError = WSAECONNREFUSED;
const int TimedOutError = WSAETIMEDOUT;

std::vector<int> startupFailureErrors()
{
    // The failures WSAStartup itself can report.
    return {WSASYSNOTREADY, WSAVERNOTSUPPORTED, WSAEINPROGRESS, WSAEPROCLIM, WSAEFAULT};
}

namespace {

// `error` is taken before anything else can overwrite it.
[[noreturn]] void fail(const std::string& what, int error = ::WSAGetLastError())
{
    throw std::runtime_error(what + " failed, error " + std::to_string(error));
}

SOCKET winsockOf(SocketHandle socket)
{
    return static_cast<SOCKET>(socket);
}

SocketHandle handleOf(SOCKET socket)
{
    return socket == INVALID_SOCKET ? InvalidSocket : static_cast<SocketHandle>(socket);
}

sockaddr_in endpointOf(const std::string& address, std::uint16_t port)
{
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = ::htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr) != 1) {
        throw std::invalid_argument("not an IPv4 address: " + address);
    }
    return endpoint;
}

SOCKET openSocket(int type, int protocol)
{
    const SOCKET s = ::socket(AF_INET, type, protocol);
    if (s == INVALID_SOCKET) {
        fail("socket");
    }
    return s;
}

// On failure this closes the socket before throwing, so a caller must not close it again.
void bindTo(SOCKET s, const sockaddr_in& endpoint, const std::string& what)
{
    if (::bind(s, reinterpret_cast<const sockaddr*>(&endpoint), static_cast<int>(sizeof endpoint)) != 0) {
        // Taken before closesocket can replace it, and passed on explicitly because the default
        // argument of fail() would read the error too late.
        const int error = ::WSAGetLastError();
        ::closesocket(s);
        fail("bind " + what, error);
    }
}

}  // namespace

// Asks for the statistics of a connection on loopback, as the upload does.
bool acknowledgementsVisible()
{
    // Keeps Winsock started for this call even when no device exists yet. Declared first, it is
    // destroyed last, after both sockets are closed.
    const standin::SocketLibrary library;
    const SocketHandle listener = standin::listenOn("127.0.0.1", 0, 1);
    // The handshake completes out of the listener's backlog, so one thread gets an established
    // connection without accepting it.
    const SocketHandle connection = standin::connectTo("127.0.0.1", standin::boundPort(listener));
    DWORD version = tcpinfo::Version0;
    tcpinfo::InfoV0 info{};
    DWORD filled = 0;
    const int asked = ::WSAIoctl(winsockOf(connection), tcpinfo::ControlCode, &version, sizeof version, &info,
                                 sizeof info, &filled, nullptr, nullptr);
    standin::closeSocket(connection);
    standin::closeSocket(listener);
    // Both conditions matter: a system that does not know the request fails the call, and one that
    // fills in less than SizeNeeded lacks fields that are needed.
    return asked == 0 && filled >= tcpinfo::SizeNeeded;
}

void shrinkSendBuffer(SocketHandle socket, int bytes)
{
    if (::setsockopt(winsockOf(socket), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes),
                     static_cast<int>(sizeof bytes)) != 0) {
        fail("setsockopt SO_SNDBUF");
    }
}

namespace standin {

const int LongestBacklog = SOMAXCONN;

SocketLibrary::SocketLibrary()
{
    // WSAStartup returns its error directly, and WSAGetLastError cannot be relied on before it has
    // succeeded, hence no fail() here. Startups are counted per process, so several of these
    // objects can exist at once. A constructor that throws never runs the destructor, which keeps
    // the count balanced.
    WSADATA granted{};
    if (const int error = ::WSAStartup(MAKEWORD(2, 2), &granted); error != 0) {
        throw std::runtime_error("WSAStartup failed, error " + std::to_string(error));
    }
}

SocketLibrary::~SocketLibrary()
{
    ::WSACleanup();
}

SocketHandle listenOn(const std::string& address, std::uint16_t port, int backlog, int receiveBuffer)
{
    // SO_REUSEADDR is left unset: on Windows it would let a second socket bind a port that is
    // still in use.
    const SOCKET s = openSocket(SOCK_STREAM, IPPROTO_TCP);
    // As a listener's option it passes to the accepted connections, so it has to be in place
    // before listen.
    if (receiveBuffer > 0) {
        ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer),
                     static_cast<int>(sizeof receiveBuffer));
    }
    bindTo(s, endpointOf(address, port), address);
    if (::listen(s, backlog) != 0) {
        const int error = ::WSAGetLastError();
        ::closesocket(s);
        fail("listen " + address, error);
    }
    return handleOf(s);
}

SocketHandle connectTo(const std::string& address, std::uint16_t port)
{
    const sockaddr_in endpoint = endpointOf(address, port);
    const SOCKET s = openSocket(SOCK_STREAM, IPPROTO_TCP);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&endpoint), static_cast<int>(sizeof endpoint)) != 0) {
        const int error = ::WSAGetLastError();
        ::closesocket(s);
        fail("connect " + address, error);
    }
    return handleOf(s);
}

std::uint16_t boundPort(SocketHandle socket)
{
    sockaddr_in bound{};
    // getsockname reads this as the room available and then overwrites it with the length used.
    int size = static_cast<int>(sizeof bound);
    if (::getsockname(winsockOf(socket), reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
        fail("getsockname");
    }
    return ::ntohs(bound.sin_port);
}

SocketHandle acceptConnection(SocketHandle listener)
{
    return handleOf(::accept(winsockOf(listener), nullptr, nullptr));
}

// The size goes to Winsock as an int, so it must fit one; the default read size of 65536 does.
// SOCKET_ERROR is negative and is sorted out before the cast to size_t, where it would turn into a
// huge count.
Received receiveSome(SocketHandle connection, char* buffer, std::size_t size)
{
    const int got = ::recv(winsockOf(connection), buffer, static_cast<int>(size), 0);
    if (got == SOCKET_ERROR) {
        return {0, ::WSAGetLastError()};
    }
    return {static_cast<std::size_t>(got), 0};
}

// Windows raises no signal when the peer is gone, so no flag is needed; the outcome is ignored.
void sendSome(SocketHandle connection, std::string_view bytes)
{
    (void)::send(winsockOf(connection), bytes.data(), static_cast<int>(bytes.size()), 0);
}

void closeSocket(SocketHandle socket)
{
    ::closesocket(winsockOf(socket));
}

void resetAndClose(SocketHandle socket)
{
    // On, with zero seconds: closesocket then drops unsent data and resets the connection, which
    // the client sees as WSAECONNRESET.
    const linger abortive{1, 0};
    ::setsockopt(winsockOf(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive),
                 static_cast<int>(sizeof abortive));
    ::closesocket(winsockOf(socket));
}

// select waits on sockets only: a datagram socket on loopback, which one datagram sent to it makes
// readable for good. Its sender is connected to it.
Wake::Wake()
{
    const SOCKET receiver = openSocket(SOCK_DGRAM, IPPROTO_UDP);
    // Port 0 lets the system choose; getsockname below learns the number the sender has to connect
    // to.
    bindTo(receiver, endpointOf("127.0.0.1", 0), "wake");
    readEnd_ = handleOf(receiver);
    sockaddr_in bound{};
    int size = static_cast<int>(sizeof bound);
    const SOCKET sender = openSocket(SOCK_DGRAM, IPPROTO_UDP);
    writeEnd_ = handleOf(sender);
    if (::getsockname(receiver, reinterpret_cast<sockaddr*>(&bound), &size) != 0 ||
        ::connect(sender, reinterpret_cast<const sockaddr*>(&bound), size) != 0) {
        // The destructor does not run for a constructor that throws, so both sockets are closed
        // here.
        const int error = ::WSAGetLastError();
        ::closesocket(sender);
        ::closesocket(receiver);
        fail("connecting the wake", error);
    }
}

Wake::~Wake()
{
    ::closesocket(winsockOf(readEnd_));
    ::closesocket(winsockOf(writeEnd_));
}

void Wake::signal()
{
    const char stop = 0;
    (void)::send(winsockOf(writeEnd_), &stop, 1, 0);
}

// Blocks without a time limit; false means the wake was signalled or select failed. A closed or
// reset connection also counts as readable, so the caller's next receive reports it.
bool Wake::waitReadable(SocketHandle socket) const
{
    // Built afresh on each call, because select rewrites the set to hold only the sockets that are
    // ready.
    fd_set readable{};
    readable.fd_count = 2;
    readable.fd_array[0] = winsockOf(socket);
    readable.fd_array[1] = winsockOf(readEnd_);
    if (::select(0, &readable, nullptr, nullptr, nullptr) == SOCKET_ERROR) {
        return false;
    }
    // Positions no longer tell the sockets apart: if only the wake is ready it now sits at index 0
    // with a count of 1. Hence the search by value, which also gives the wake priority when both
    // are ready.
    for (u_int i = 0; i < readable.fd_count; ++i) {
        if (readable.fd_array[i] == winsockOf(readEnd_)) {
            return false;
        }
    }
    return true;
}

}  // namespace standin

}  // namespace testsupport
