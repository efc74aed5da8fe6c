// An upload cancelled from another thread while it waits on a device that never answers ends at
// once, as a failure of the step under way, with nothing left open.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "devicelink/postwebpage.h"
#include "tests/support/fdcount.h"
#include "tests/support/rawdevices.h"
#include "tests/support/recordingsink.h"
#include "tests/support/testsockets.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::RecordingDevice;
using testsupport::RecordingStatusSink;
using testsupport::StatusEntry;
using testsupport::TestSockets;

const std::string Loopback = "127.0.0.1";

// A cancel made while the process may open no descriptor, so it has no wake-up of its own and the
// waits look at its flag in slices.
std::unique_ptr<UploadCancel> cancelWithoutDescriptor()
{
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit none = saved;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_NOFILE, &none);
    auto cancel = std::make_unique<UploadCancel>();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    return cancel;
}

// Where the upload is left waiting: a listener that never accepts (the connect), or a device that
// never reads with a request far beyond every buffer (the send) or within them (the wait for the
// acknowledgement).
enum class Wait {
    Connect,
    Send,
    Acknowledgement
};

struct CancelCase {
    const char* name;
    Wait wait;
    bool wakeDescriptor;
};

void PrintTo(const CancelCase& c, std::ostream* out)
{
    *out << c.name;
}

class CancelledUpload : public ::testing::TestWithParam<CancelCase> {};

struct Outcome {
    bool failed = false;
    UploadFailure failure;
    std::vector<StatusEntry> lines;
    std::vector<std::string> calls;
    Clock::duration cancelToReturn{};
};

// Runs the upload on a thread of its own, cancels it from this one once it has waited a while,
// and times the rest.
Outcome cancelWhileWaiting(std::uint16_t port, std::size_t passwordSize, UploadCancel& cancel)
{
    TestSockets sockets;
    RecordingStatusSink sink;
    UploadOptions options;
    options.cancel = &cancel;
    Outcome outcome;
    Clock::time_point returned;
    std::thread upload([&] {
        outcome.failed =
            postWebPage(Loopback, port, "/wifiupdate", {{"ssid", "n"}, {"password", std::string(passwordSize, 'p')}},
                        sink, options, outcome.failure, sockets);
        returned = Clock::now();
    });
    std::this_thread::sleep_for(300ms);
    const Clock::time_point cancelled = Clock::now();
    cancel.cancel();
    upload.join();
    outcome.lines = sink.entries();
    outcome.calls = sockets.calls;
    outcome.cancelToReturn = returned - cancelled;
    return outcome;
}

TEST_P(CancelledUpload, EndsAtOnceAsAFailureOfTheStepUnderWay)
{
    const CancelCase& c = GetParam();
    std::unique_ptr<UploadCancel> cancel =
        c.wakeDescriptor ? std::make_unique<UploadCancel>() : cancelWithoutDescriptor();
    ASSERT_EQ(cancel->wakeDescriptor() >= 0, c.wakeDescriptor);
    const std::size_t descriptorsBefore = testsupport::openFileDescriptorCount();
    std::optional<testsupport::UnresponsivePeer> peer;
    std::optional<RecordingDevice> device;
    std::uint16_t port = 0;
    std::size_t passwordSize = 1;
    if (c.wait == Wait::Connect) {
        port = peer.emplace().port();
    } else {
        RecordingDevice::Options options;
        options.behaviour = RecordingDevice::Behaviour::NeverRead;
        options.receiveBuffer = c.wait == Wait::Send ? 16 * 1024 : 1024;
        port = device.emplace(options).port();
        passwordSize = c.wait == Wait::Send ? std::size_t{16} << 20 : 2048;
    }

    const Outcome outcome = cancelWhileWaiting(port, passwordSize, *cancel);

    EXPECT_TRUE(outcome.failed);
    EXPECT_LT(outcome.cancelToReturn, 200ms);
    EXPECT_EQ(outcome.failure.error_code, OperationCancelledError);
    EXPECT_EQ(outcome.failure.host, Loopback);
    const std::u16string step =
        c.wait == Wait::Connect ? u"Failed to connect to Korvel!!" : u"Failed to send network data to Korvel!!";
    EXPECT_EQ(outcome.failure.step, step);
    ASSERT_GE(outcome.lines.size(), 3u);
    EXPECT_EQ(outcome.lines[outcome.lines.size() - 3], StatusEntry::line(step, RED));
    EXPECT_EQ(outcome.lines.back(), StatusEntry::systemError(ECANCELED));
    const std::string lastWait = c.wait == Wait::Connect ? "connect" : c.wait == Wait::Send ? "send" : "acknowledged";
    ASSERT_GE(outcome.calls.size(), 3u);
    EXPECT_EQ(outcome.calls[outcome.calls.size() - 3], lastWait);
    EXPECT_EQ(outcome.calls[outcome.calls.size() - 2], "close");
    EXPECT_EQ(outcome.calls.back(), "cleanup");
    device.reset();  // a device that never reads holds its end of the connection until it goes
    peer.reset();
    EXPECT_EQ(testsupport::openFileDescriptorCount(), descriptorsBefore);
}

INSTANTIATE_TEST_SUITE_P(Waits, CancelledUpload,
                         ::testing::Values(CancelCase{"Connect", Wait::Connect, true},
                                           CancelCase{"Send", Wait::Send, true},
                                           CancelCase{"Acknowledgement", Wait::Acknowledgement, true},
                                           CancelCase{"ConnectInSlices", Wait::Connect, false},
                                           CancelCase{"AcknowledgementInSlices", Wait::Acknowledgement, false}),
                         [](const ::testing::TestParamInfo<CancelCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(UploadCancel, CancelledBeforeTheStartSendsNothing)
{
    RecordingDevice device;
    UploadCancel cancel;
    cancel.cancel();
    cancel.cancel();  // more than once is harmless
    TestSockets sockets;
    RecordingStatusSink sink;
    UploadOptions options;
    options.cancel = &cancel;
    UploadFailure failure;

    EXPECT_TRUE(postWebPage(Loopback, device.port(), "/wifiupdate", {{"ssid", "n"}}, sink, options, failure, sockets));

    EXPECT_EQ(failure.error_code, OperationCancelledError);
    EXPECT_EQ(sockets.calls, (std::vector<std::string>{"startup", "cleanup"}));
    EXPECT_FALSE(device.waitForConnections(1, 100ms));
}

}  // namespace
