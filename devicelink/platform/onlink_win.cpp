// The on-link check on Windows: this PC's adapters, their unicast addresses and on-link prefix
// lengths from GetAdaptersAddresses. Reading them sends nothing on any network.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
// iphlpapi.h needs the two above first.
#include <iphlpapi.h>

#include <vector>

#include "devicelink/platform/onlink.h"
#include "devicelink/socketapi.h"

namespace {

// The mask of a prefix length, in network byte order.
std::uint32_t maskOf(unsigned int prefixLength)
{
    if (prefixLength == 0) {
        return 0;
    }
    const std::uint32_t hostOrder = prefixLength >= 32 ? ~std::uint32_t{0} : ~std::uint32_t{0} << (32 - prefixLength);
    return ::htonl(hostOrder);
}

bool reachesWithoutGateway(const IP_ADAPTER_ADDRESSES& adapter, std::uint32_t address)
{
    for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter.FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
        const SOCKADDR* own = unicast->Address.lpSockaddr;
        if (own == nullptr || own->sa_family != AF_INET) {
            continue;
        }
        const std::uint32_t ownAddress = reinterpret_cast<const sockaddr_in*>(own)->sin_addr.s_addr;
        if (ownAddress == address) {
            return true;
        }
        const std::uint32_t mask = maskOf(unicast->OnLinkPrefixLength);
        if (adapter.OperStatus == IfOperStatusUp && (ownAddress & mask) == (address & mask)) {
            return true;
        }
    }
    return false;
}

// The adapter list, grown until it fits: the first call says how much it needs.
ULONG listAdapters(std::vector<unsigned char>& buffer)
{
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    for (int attempt = 0; attempt < 4; ++attempt) {
        buffer.resize(size);
        const ULONG result = ::GetAdaptersAddresses(AF_INET, flags, nullptr,
                                                    reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
        if (result != ERROR_BUFFER_OVERFLOW) {
            return result;
        }
    }
    return ERROR_BUFFER_OVERFLOW;
}

}  // namespace

int checkOnLinkAddress(std::uint32_t address)
{
    std::vector<unsigned char> buffer;
    const ULONG result = listAdapters(buffer);
    if (result == ERROR_NO_DATA) {
        return NetworkUnreachableError;  // no adapter with an IPv4 address at all
    }
    if (result != NO_ERROR) {
        return static_cast<int>(result);
    }
    for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
         adapter = adapter->Next) {
        if (reachesWithoutGateway(*adapter, address)) {
            return 0;
        }
    }
    return NetworkUnreachableError;
}
