#pragma once

namespace testsupport {

// True only when this process runs in a network namespace that has no
// interface but loopback, so that nothing a test sends can leave the machine,
// and which (where process 1's namespace can be read) is not process 1's.
bool inPrivateNetworkNamespace();

}  // namespace testsupport
