#pragma once

// An upload cancelled from another thread while it waits on a device that never answers, shared
// by the cancel tests of every platform and the POSIX-only ones.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "devicelink/postwebpage.h"
#include "tests/support/rawdevices.h"
#include "tests/support/recordingsink.h"
#include "tests/support/testsockets.h"

namespace cancelscenario {

using Clock = std::chrono::steady_clock;
using testsupport::StatusEntry;

inline const std::string Loopback = "127.0.0.1";

// Where the upload is left waiting: a listener that never accepts (the connect), or a device that
// never reads, with a request far beyond every buffer (the send) or within them (the wait for the
// acknowledgement).
enum class Wait {
    Connect,
    Send,
    Acknowledgement
};

inline const char* nameOf(Wait wait)
{
    switch (wait) {
    case Wait::Connect: return "Connect";
    case Wait::Send: return "Send";
    case Wait::Acknowledgement: return "Acknowledgement";
    }
    return "?";
}

inline void PrintTo(Wait wait, std::ostream* out)
{
    *out << nameOf(wait);
}

inline const std::vector<Wait> EveryWait{Wait::Connect, Wait::Send, Wait::Acknowledgement};

struct Outcome {
    bool failed = false;
    UploadFailure failure;
    std::vector<StatusEntry> lines;
    std::vector<std::string> calls;
    Clock::duration cancelToReturn{};
};

inline std::string_view callOf(Wait wait)
{
    return wait == Wait::Connect ? "connect" : wait == Wait::Send ? "send" : "acknowledged";
}

// Runs the upload against a stand-in that leaves it in `wait`, on a thread of its own; cancels it
// from this thread once it has been in that wait a while (however long composing a large request
// took before); times the rest. The stand-in is gone on return.
inline Outcome cancelWhileWaiting(Wait wait, UploadCancel& cancel)
{
    std::optional<testsupport::UnresponsivePeer> peer;
    std::optional<testsupport::RecordingDevice> device;
    std::uint16_t port = 0;
    std::size_t passwordSize = 1;
    if (wait == Wait::Connect) {
        port = peer.emplace().port();
    } else {
        testsupport::RecordingDevice::Options options;
        options.behaviour = testsupport::RecordingDevice::Behaviour::NeverRead;
        options.receiveBuffer = wait == Wait::Send ? 16 * 1024 : 1024;
        port = device.emplace(options).port();
        passwordSize = wait == Wait::Send ? std::size_t{16} << 20 : 2048;
    }
    testsupport::TestSockets sockets;
    std::promise<void> waiting;
    sockets.beforeWait = [&waiting, wait](std::string_view call) {
        if (call == callOf(wait)) {
            waiting.set_value();
        }
    };
    testsupport::RecordingStatusSink sink;
    UploadOptions options;
    options.cancel = &cancel;
    Outcome outcome;
    Clock::time_point returned;
    std::thread upload([&] {
        const std::vector<FormField> fields{{"ssid", "n"}, {"password", std::string(passwordSize, 'p')}};
        outcome.failed = postWebPage(Loopback, port, "/wifiupdate", fields, sink, options, outcome.failure, sockets);
        returned = Clock::now();
    });
    EXPECT_EQ(waiting.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Clock::time_point cancelled = Clock::now();
    cancel.cancel();
    upload.join();
    outcome.lines = sink.entries();
    outcome.calls = sockets.calls;
    outcome.cancelToReturn = returned - cancelled;
    return outcome;
}

// At once, as the failure of the step under way, with the cancel's code, and released.
inline void expectCancelledIn(Wait wait, const Outcome& outcome)
{
    EXPECT_TRUE(outcome.failed);
    EXPECT_LT(outcome.cancelToReturn, std::chrono::milliseconds(200));
    EXPECT_EQ(outcome.failure.error_code, OperationCancelledError);
    EXPECT_EQ(outcome.failure.host, Loopback);
    const std::u16string step =
        wait == Wait::Connect ? u"Failed to connect to Korvel!!" : u"Failed to send network data to Korvel!!";
    EXPECT_EQ(outcome.failure.step, step);
    ASSERT_GE(outcome.lines.size(), 3u);
    EXPECT_EQ(outcome.lines[outcome.lines.size() - 3], StatusEntry::line(step, RED));
    EXPECT_EQ(outcome.lines.back(), StatusEntry::systemError(OperationCancelledError));
    const std::string lastWait(callOf(wait));
    ASSERT_GE(outcome.calls.size(), 3u);
    EXPECT_EQ(outcome.calls[outcome.calls.size() - 3], lastWait);
    EXPECT_EQ(outcome.calls[outcome.calls.size() - 2], "close");
    EXPECT_EQ(outcome.calls.back(), "cleanup");
}

}  // namespace cancelscenario
