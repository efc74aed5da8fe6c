#pragma once

namespace testsupport {

// True only when this process runs in a network namespace of its own (not
// the one of process 1) that has no interface but loopback, so that nothing a
// test sends can leave the machine. False whenever that cannot be made sure,
// for instance when the namespace of process 1 cannot be read.
bool inPrivateNetworkNamespace();

}  // namespace testsupport
