// The on-link check on Linux: this PC's interface addresses and their subnets
// from getifaddrs. Reading them sends nothing on any network.

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>

#include "devicelink/platform/onlink.h"
#include "devicelink/socketapi.h"

namespace {

std::uint32_t ipv4Of(const sockaddr* address)
{
    return reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr;
}

bool isIpv4(const sockaddr* address)
{
    return address != nullptr && address->sa_family == AF_INET;
}

bool reachesWithoutGateway(const ifaddrs& entry, std::uint32_t address)
{
    if (!isIpv4(entry.ifa_addr)) {
        return false;
    }
    const std::uint32_t own = ipv4Of(entry.ifa_addr);
    if (own == address) {
        return true;
    }
    if ((entry.ifa_flags & IFF_UP) == 0) {
        return false;
    }
    if ((entry.ifa_flags & IFF_POINTOPOINT) != 0 && isIpv4(entry.ifa_dstaddr) && ipv4Of(entry.ifa_dstaddr) == address) {
        return true;
    }
    const std::uint32_t mask = isIpv4(entry.ifa_netmask) ? ipv4Of(entry.ifa_netmask) : ~std::uint32_t{0};
    return (own & mask) == (address & mask);
}

}  // namespace

int checkOnLinkAddress(std::uint32_t address)
{
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) {
        return errno;
    }
    bool onLink = false;
    for (const ifaddrs* entry = interfaces; entry != nullptr && !onLink; entry = entry->ifa_next) {
        onLink = reachesWithoutGateway(*entry, address);
    }
    ::freeifaddrs(interfaces);
    return onLink ? 0 : NetworkUnreachableError;
}
