#pragma once

// A network namespace of its own for the calling thread, for tests that need interfaces, addresses
// and routes beyond loopback: veth pairs and routes built in it are private to it and vanish with
// it. Threads started and commands run from the calling thread meanwhile share it.

#include <cstdint>
#include <string>

namespace testsupport {

class ScratchNetwork {
public:
    // Enters a new, empty namespace (its loopback is down); throws std::system_error when the
    // process may not make one.
    ScratchNetwork();
    // Returns the calling thread to the namespace it was in.
    ~ScratchNetwork();
    ScratchNetwork(const ScratchNetwork&) = delete;
    ScratchNetwork& operator=(const ScratchNetwork&) = delete;

    // Runs `command` through the shell inside the namespace; true when it exits with 0.
    bool run(const std::string& command) const;

    // The packets `device` has transmitted so far; throws when there is no such device.
    std::uint64_t transmittedPackets(const std::string& device) const;

private:
    int original_ = -1;
};

}  // namespace testsupport
