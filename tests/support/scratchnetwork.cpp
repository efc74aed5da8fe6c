#include "tests/support/scratchnetwork.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace testsupport {

ScratchNetwork::ScratchNetwork()
{
    // The thread's own namespace, not the process's: only this thread moves.
    original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original_ < 0) {
        throw std::system_error(errno, std::generic_category(), "open /proc/thread-self/ns/net");
    }
    if (::unshare(CLONE_NEWNET) != 0) {
        const int error = errno;
        ::close(original_);
        throw std::system_error(error, std::generic_category(), "unshare(CLONE_NEWNET)");
    }
}

ScratchNetwork::~ScratchNetwork()
{
    if (::setns(original_, CLONE_NEWNET) != 0) {
        std::abort();  // every later test of this process would run in the wrong network
    }
    ::close(original_);
}

bool ScratchNetwork::run(const std::string& command) const
{
    return std::system(command.c_str()) == 0;
}

std::uint64_t ScratchNetwork::transmittedPackets(const std::string& device) const
{
    // /proc/thread-self/net is this thread's namespace; /sys/class/net is the one sysfs was
    // mounted in.
    std::ifstream counters("/proc/thread-self/net/dev");
    std::string line;
    while (std::getline(counters, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::istringstream name(line.substr(0, colon));
        std::string found;
        name >> found;
        if (found != device) {
            continue;
        }
        // Eight received counters, then transmitted bytes and packets.
        std::istringstream values(line.substr(colon + 1));
        std::uint64_t value = 0;
        for (int field = 0; field < 10; ++field) {
            values >> value;
        }
        return value;
    }
    throw std::invalid_argument("no network device " + device);
}

}  // namespace testsupport
