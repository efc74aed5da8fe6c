#pragma once

// The floors of an upload: what the kernel needs to carry a request's bytes to
// a device, with nothing around it. Blocking sockets, no narration, no
// time-outs; each step is left out unless asked for.

#include <netinet/in.h>

#include <string_view>

namespace bench {

struct BareSteps {
    // Before connecting, one rtnetlink route lookup of the device's address,
    // as the upload makes to learn whether the device is on a network of this PC.
    bool routeLookup = false;
    // After the send, SIOCOUTQ asked until the device's TCP has acknowledged
    // every byte, with the same growing waits in between as the upload's.
    bool awaitAcknowledgement = false;
};

// Seconds for: [route lookup,] connect, one send of `request`,
// [acknowledgement,] close. Throws std::system_error when a step fails.
double bareUploadSeconds(const sockaddr_in& device, std::string_view request, BareSteps steps);

// Seconds for a blocking connect to `device` that stands (the handshake, one
// round trip), and its close; the close is not timed.
double bareConnectSeconds(const sockaddr_in& device);

}  // namespace bench
