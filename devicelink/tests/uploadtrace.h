/*
 * Holds the expected status lines and socket calls of an upload as ordered lists, for success and
 * for a failed connect or send. Helpers build the form fields, extend a progress list into a full
 * failure trace and fetch the one connection a device recorded. A step added to the upload or
 * moved within it needs the same change in these lists.
 */
#pragma once

// What an upload to a loopback stand-in is expected to narrate and call, shared by the upload
// tests of every platform and the platform-only ones.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devicelink/formrequest.h"
#include "tests/support/rawdevices.h"
#include "tests/support/recordingsink.h"

namespace uploadtrace {

using testsupport::StatusEntry;

inline const std::string Loopback = "127.0.0.1";
inline const std::string Path = "/wifiupdate";

inline const StatusEntry Initializing = StatusEntry::line(u"Initializing connection to Korvel!!", BLUE);
inline const StatusEntry Validating = StatusEntry::line(u"Validating connection to Korvel?", BLUE);
inline const StatusEntry Connecting = StatusEntry::line(u"Connecting to Korvel!!", BLUE);
inline const StatusEntry Sending = StatusEntry::line(u"Sending network info to Korvel!!", BLUE);
inline const StatusEntry Closing = StatusEntry::line(u"Closing connection to Korvel!!", BLUE);
inline const StatusEntry LoopbackLine = StatusEntry::line(u"127.0.0.1", BLACK);

// The lists copy the entries above when they are initialized, so those entries must stay defined
// ahead of them.
inline const std::vector<StatusEntry> SuccessLines{Initializing, Validating, Connecting, Sending, Closing};
inline const std::vector<StatusEntry> ProgressUpToConnect{Initializing, Validating, Connecting};
inline const std::vector<StatusEntry> ProgressUpToSend{Initializing, Validating, Connecting, Sending};
inline const std::u16string ConnectFailure = u"Failed to connect to Korvel!!";
inline const std::u16string SendFailure = u"Failed to send network data to Korvel!!";

inline const std::vector<std::string> SuccessCalls{"startup", "endpoint",     "open",  "onlink", "connect",
                                                   "send",    "acknowledged", "close", "cleanup"};
// A failed connect still closes the socket it opened and runs the cleanup, yet the failure traces
// hold no Closing line.
inline const std::vector<std::string> CallsAfterFailedConnect{"startup", "endpoint", "open",   "onlink",
                                                              "connect", "close",    "cleanup"};
// The "acknowledged" call belongs to success only: after a failed send the next call is "close".
inline const std::vector<std::string> CallsAfterFailedSend{"startup", "endpoint", "open",  "onlink",
                                                           "connect", "send",     "close", "cleanup"};

// The form body keeps its fields in the order given, so ssid comes ahead of password.
inline std::vector<FormField> networkFields(std::string ssid, std::string password)
{
    return {{"ssid", std::move(ssid)}, {"password", std::move(password)}};
}

// The lines of a failed step: the progress so far, the failure, the address, and the system's
// text for the platform's error code.
inline std::vector<StatusEntry> failureLines(std::vector<StatusEntry> progress, std::u16string failure, int errorCode)
{
    // The list came by value, so the shared progress constants stay unchanged. ProgressUpToConnect
    // has three entries and becomes a trace of six.
    progress.push_back(StatusEntry::line(std::move(failure), RED));
    progress.push_back(LoopbackLine);
    progress.push_back(StatusEntry::systemError(errorCode));
    return progress;
}

inline testsupport::RecordedConnection onlyConnection(const testsupport::RecordingDevice& device)
{
    EXPECT_TRUE(device.waitForConnections(1));
    // One copy serves both the count and the result, so they agree even if another connection
    // arrives meanwhile.
    const std::vector<testsupport::RecordedConnection> connections = device.connections();
    EXPECT_EQ(connections.size(), 1u);
    // EXPECT lets the function go on after a mismatch, and front() on an empty vector is
    // undefined, hence the default connection.
    return connections.empty() ? testsupport::RecordedConnection{} : connections.front();
}

}  // namespace uploadtrace
