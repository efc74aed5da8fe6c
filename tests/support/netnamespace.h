#pragma once

#include <string_view>

namespace testsupport {

// True only when this process runs in a network namespace that has no
// interface but loopback, so that nothing a test sends can leave the machine,
// and which (where process 1's namespace can be read) is not process 1's.
bool inPrivateNetworkNamespace();

// True when `ipv4` (dotted) is an address of this machine, e.g. the device
// address put on loopback. Asked by binding, which sends nothing.
bool isAddressOfThisMachine(std::string_view ipv4);

}  // namespace testsupport
