#include "tests/support/netnamespace.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace testsupport {

namespace {

bool hasOnlyLoopback()
{
    struct if_nameindex* interfaces = ::if_nameindex();
    if (interfaces == nullptr) {
        return false;
    }
    bool onlyLoopback = true;
    for (const struct if_nameindex* entry = interfaces; entry->if_index != 0; ++entry) {
        if (std::string_view(entry->if_name) != "lo") {
            onlyLoopback = false;
        }
    }
    ::if_freenameindex(interfaces);
    return onlyLoopback;
}

}  // namespace

bool inPrivateNetworkNamespace()
{
    // What keeps a test's traffic on this machine is a namespace with nothing
    // but loopback in it. Where process 1's namespace can be read (it cannot
    // in some sandboxes, even for root), it must also not be ours.
    std::error_code ownError;
    std::error_code initError;
    const auto own = std::filesystem::read_symlink("/proc/self/ns/net", ownError);
    const auto init = std::filesystem::read_symlink("/proc/1/ns/net", initError);
    if (ownError || (!initError && own == init)) {
        return false;
    }
    return hasOnlyLoopback();
}

bool isAddressOfThisMachine(std::string_view ipv4)
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    const bool parsed = ::inet_pton(AF_INET, std::string(ipv4).c_str(), &address.sin_addr) == 1;
    const bool bound = parsed && ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return bound;
}

}  // namespace testsupport
