#pragma once

// Delivers one form POST to the device over a fresh TCP connection and
// narrates every step through a StatusSink.

#include <chrono>
#include <string>
#include <vector>

#include "devicelink/formrequest.h"
#include "devicelink/socketapi.h"
#include "devicelink/statussink.h"
#include "devicelink/uploadcancel.h"
#include "devicelink/uploadfailure.h"

// Bounds on the two waits of an upload. Without them a PC that is not on the
// device's network would freeze the window for the whole connection attempt
// of the operating system, minutes on some systems.
inline constexpr std::chrono::milliseconds ConnectTimeout{5000};
inline constexpr std::chrono::milliseconds SendTimeout{5000};

// How one upload may go beyond the fixed rules.
struct UploadOptions {
    // Send also when the route to the host goes through a gateway, off every
    // network this PC is on (the command line's --allow-routed).
    bool allowRouted = false;

    // When set, cancel() on it ends the upload at once as a failure of the
    // step under way, with OperationCancelledError.
    UploadCancel* cancel = nullptr;
};

// Starts the socket library, connects to `Host`:`Port` (only the low 16 bits
// of `Port` count), sends the request of buildPostRequest(Host, Path,
// vPostReqs), waits within SendTimeout until the device's TCP has
// acknowledged every byte (dropping unread whatever the device sends), and
// closes. A host that is neither this PC's nor on one of its networks fails
// the connect at once with NetworkUnreachableError, before anything is sent.
// Returns true when a step failed; by then the failure, `Host` and the
// system's error text are in the sink, and everything set up has been
// released. The request text and the field values never reach the sink.
bool postWebPage(std::string Host, int Port, std::string Path, std::vector<FormField> vPostReqs, StatusSink& sink,
                 SocketApi& sockets = systemSockets());

// The same upload, which on failure also fills `failure` for the cause line.
bool postWebPage(std::string Host, int Port, std::string Path, std::vector<FormField> vPostReqs, StatusSink& sink,
                 const UploadOptions& options, UploadFailure& failure, SocketApi& sockets = systemSockets());
