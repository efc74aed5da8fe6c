/*
 * Times an upload made of bare system calls. bareUploadSeconds connects, sends the request and
 * closes, and BareSteps adds a route lookup before the connection or a wait for acknowledgement
 * after the last byte. bareConnectSeconds times the connection alone. A failing call ends the
 * measurement with a std::system_error.
 */
#include "bench/barelink.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "bench/figures.h"

namespace bench {

namespace {

// Reads errno, so it must be called before anything else can change it.
[[noreturn]] void fail(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// Sent to the kernel as it lies in memory. The parts take 16, 12, 4 and 4 bytes, so no padding
// comes between them.
struct RouteRequest {
    nlmsghdr header;
    rtmsg route;
    rtattr destinationAttribute;
    in_addr_t destination;
};

// Asks the kernel for its route to `address` and takes its answer, unexamined.
void lookUpRoute(in_addr_t address)
{
    const int route = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (route < 0) {
        fail("socket(AF_NETLINK)");
    }
    RouteRequest request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.route.rtm_family = AF_INET;
    request.route.rtm_dst_len = 32;
    // An attribute's length includes its own header: 4 + 4 = 8 bytes.
    request.destinationAttribute.rta_len = RTA_LENGTH(sizeof address);
    request.destinationAttribute.rta_type = RTA_DST;
    request.destination = address;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    alignas(nlmsghdr) char answer[4096];
    if (::sendto(route, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0 ||
        ::recv(route, answer, sizeof answer, 0) <= 0) {
        fail("route lookup");
    }
    ::close(route);
}

// SIOCOUTQ until nothing is left unacknowledged, sleeping 20 us, 40 us, ...
// up to 1 ms between the looks, as the upload does.
void awaitAcknowledgement(int fd)
{
    std::chrono::microseconds slice{20};
    for (;;) {
        int unacknowledged = 0;
        if (::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0) {
            fail("ioctl(SIOCOUTQ)");
        }
        if (unacknowledged == 0) {
            return;
        }
        const timespec pause{0, static_cast<long>(std::chrono::nanoseconds(slice).count())};
        ::nanosleep(&pause, nullptr);
        // Gives 20, 40, 80, 160, 320, 640 and then 1000 us, so the pause stays below one second
        // and fits in the nanosecond field.
        slice = std::min(slice * 2, std::chrono::microseconds{1000});
    }
}

int connectedSocket(const sockaddr_in& device)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fail("socket");
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&device), sizeof device) != 0) {
        fail("connect");
    }
    return fd;
}

}  // namespace

double bareUploadSeconds(const sockaddr_in& device, std::string_view request, BareSteps steps)
{
    const auto start = Clock::now();
    if (steps.routeLookup) {
        lookUpRoute(device.sin_addr.s_addr);
    }
    const int fd = connectedSocket(device);
    std::string_view left = request;
    while (!left.empty()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error instead of a SIGPIPE.
        const ssize_t sent = ::send(fd, left.data(), left.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            fail("send");
        }
        left.remove_prefix(static_cast<std::size_t>(sent));
    }
    if (steps.awaitAcknowledgement) {
        awaitAcknowledgement(fd);
    }
    ::close(fd);
    // Read after the close, which therefore counts towards the time.
    return secondsSince(start);
}

double bareConnectSeconds(const sockaddr_in& device)
{
    const auto start = Clock::now();
    const int fd = connectedSocket(device);
    // Read before the close, so only making the socket and connecting are measured.
    const double seconds = secondsSince(start);
    ::close(fd);
    return seconds;
}

}  // namespace bench
