// The on-link check on Linux: one route lookup over rtnetlink, the kernel's own answer to where a
// packet to the address would go. Asking sends nothing on any network.

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "devicelink/platform/onlink.h"
#include "devicelink/socketapi.h"

namespace {

struct RouteRequest {
    nlmsghdr header;
    rtmsg route;
    rtattr destinationAttribute;
    std::uint32_t destination;
};

// The kernel's route to `address`, as RTM_GETROUTE answers it for `ip route get`.
RouteRequest routeRequestFor(std::uint32_t address)
{
    RouteRequest request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.route.rtm_family = AF_INET;
    request.route.rtm_dst_len = 32;
    request.destinationAttribute.rta_len = RTA_LENGTH(sizeof address);
    request.destinationAttribute.rta_type = RTA_DST;
    request.destination = address;
    return request;
}

// Whether the route's attributes name a next hop: a gateway, or several paths that may have one.
bool hasGateway(const rtmsg* route, std::size_t attributesSize)
{
    const auto* next = reinterpret_cast<const unsigned char*>(RTM_RTA(route));
    std::size_t left = attributesSize;
    while (left >= sizeof(rtattr)) {
        const auto* attribute = reinterpret_cast<const rtattr*>(next);
        if (attribute->rta_len < sizeof(rtattr) || attribute->rta_len > left) {
            break;
        }
        if (attribute->rta_type == RTA_GATEWAY || attribute->rta_type == RTA_VIA ||
            attribute->rta_type == RTA_MULTIPATH) {
            return true;
        }
        const std::size_t step = RTA_ALIGN(attribute->rta_len);
        if (step >= left) {
            break;
        }
        next += step;
        left -= step;
    }
    return false;
}

// 0 when the answer is a route of this PC's own (local) or one straight onto a link (unicast with
// no gateway); NetworkUnreachableError for a route through a gateway or anything else (broadcast,
// multicast); the lookup's error when there is no route.
int judgeRoute(const nlmsghdr* answer, std::size_t size)
{
    if (size < sizeof(nlmsghdr) || answer->nlmsg_len < sizeof(nlmsghdr) || answer->nlmsg_len > size) {
        return EPROTO;
    }
    if (answer->nlmsg_type == NLMSG_ERROR && answer->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(answer));
        return error->error != 0 ? -error->error : EPROTO;
    }
    if (answer->nlmsg_type != RTM_NEWROUTE || answer->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) {
        return EPROTO;
    }
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(answer));
    if (route->rtm_type == RTN_LOCAL) {
        return 0;
    }
    if (route->rtm_type != RTN_UNICAST) {
        return NetworkUnreachableError;
    }
    return hasGateway(route, RTM_PAYLOAD(answer)) ? NetworkUnreachableError : 0;
}

int askKernel(int route, std::uint32_t address)
{
    const RouteRequest request = routeRequestFor(address);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(route, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
        return errno;
    }
    alignas(nlmsghdr) char answer[4096];
    ssize_t got = 0;
    do {
        got = ::recv(route, answer, sizeof answer, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return errno;
    }
    return judgeRoute(reinterpret_cast<const nlmsghdr*>(answer), static_cast<std::size_t>(got));
}

}  // namespace

int checkOnLinkAddress(std::uint32_t address)
{
    const int route = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (route < 0) {
        return errno;
    }
    const int verdict = askKernel(route, address);
    ::close(route);
    return verdict;
}
