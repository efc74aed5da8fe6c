// Sent means acknowledged: the upload reports success only once the device's TCP has every byte of
// the request. A device that writes before it has read the whole request (an early reply) would
// otherwise have its unread reply turn the close into a reset that throws away what is still on
// its way; a device that never takes the bytes fails the send.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "devicelink/postwebpage.h"
#include "devicelink/tests/uploadtrace.h"
#include "tests/support/rawdevices.h"
#include "tests/support/recordingsink.h"
#include "tests/support/standinsockets.h"
#include "tests/support/testsockets.h"

namespace {

using namespace uploadtrace;
using namespace std::chrono_literals;
using testsupport::RecordedConnection;
using testsupport::RecordingDevice;
using testsupport::RecordingStatusSink;
using testsupport::TestSockets;

const std::string Reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK";

std::vector<FormField> fieldsOfSize(std::size_t passwordSize)
{
    return networkFields("HomeNet", std::string(passwordSize, 'p'));
}

struct EarlyWriter {
    const char* name;
    int receiveBuffer;       // 0: the system's
    std::size_t replyAfter;  // 0: before reading anything
    std::size_t passwordSize;
    std::chrono::microseconds readPause;
};

void PrintTo(const EarlyWriter& c, std::ostream* out)
{
    *out << c.name;
}

class DeviceThatWritesFirst : public ::testing::TestWithParam<EarlyWriter> {};

TEST_P(DeviceThatWritesFirst, GetsEveryByteBeforeTheUploadSucceeds)
{
    const EarlyWriter& c = GetParam();
    RecordingDevice::Options options;
    options.reply = Reply;
    options.replyAfter = c.replyAfter;
    options.receiveBuffer = c.receiveBuffer;
    options.readSize = 4096;
    options.readPause = c.readPause;
    RecordingDevice device(options);
    const std::vector<FormField> fields = fieldsOfSize(c.passwordSize);
    const std::string request = buildPostRequest(Loopback, Path, fields);
    constexpr std::size_t Uploads = 3;

    for (std::size_t i = 0; i < Uploads; ++i) {
        RecordingStatusSink sink;
        const bool failed = postWebPage(Loopback, device.port(), Path, fields, sink);

        // Success is allowed only with every byte at the device; a failure must be the send's.
        ASSERT_TRUE(device.waitForConnections(i + 1));
        const RecordedConnection connection = device.connections().at(i);
        if (failed) {
            ASSERT_GE(sink.entries().size(), 3u);
            EXPECT_EQ(sink.entries()[sink.entries().size() - 3], StatusEntry::line(SendFailure, RED));
        } else {
            EXPECT_EQ(sink.entries(), SuccessLines);
            EXPECT_EQ(connection.bytes.size(), request.size());
            EXPECT_TRUE(connection.bytes == request);
            EXPECT_TRUE(connection.peerClosed) << "ended by error " << connection.endError;
        }
        // This device reads on: nothing keeps the bytes from it, so the upload must succeed.
        EXPECT_FALSE(failed);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ReceiveWindows, DeviceThatWritesFirst,
    ::testing::Values(EarlyWriter{"SmallWindowReplyAtOnce8KiB", 4096, 0, 8 * 1024, 0us},
                      EarlyWriter{"SmallWindowReplyAfterTheHeaders8KiB", 4096, 400, 8 * 1024, 0us},
                      EarlyWriter{"SmallWindowReplyAtOnce260KiB", 4096, 0, 260 * 1024, 0us},
                      EarlyWriter{"SmallWindowSlowReader64KiB", 4096, 0, 64 * 1024, 500us},
                      EarlyWriter{"NormalWindowReplyAtOnce260KiB", 0, 0, 260 * 1024, 0us},
                      EarlyWriter{"NormalWindowReplyAfterTheHeaders128KiB", 0, 400, 128 * 1024, 0us},
                      EarlyWriter{"NormalWindowSlowReader260KiB", 0, 0, 260 * 1024, 200us}),
    [](const ::testing::TestParamInfo<EarlyWriter>& param) { return std::string(param.param.name); });

TEST(Delivery, DeviceThatKeepsTheConnectionOpenAfterItsReplyGetsItsSuccess)
{
    if (!testsupport::acknowledgementsVisible()) {
        GTEST_SKIP() << "this system tells of the acknowledgement only through the device's close";
    }
    // A device that answers the whole request and keeps the connection alive, even past the end of
    // the client's side: only the acknowledgement can tell the upload that it has every byte.
    const std::vector<FormField> fields = fieldsOfSize(64);
    const std::string request = buildPostRequest(Loopback, Path, fields);
    RecordingDevice::Options options;
    options.behaviour = RecordingDevice::Behaviour::HoldAfterEnd;
    options.reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\nOK";
    options.replyAfter = request.size();
    RecordingDevice device(options);
    RecordingStatusSink sink;

    const bool failed = postWebPage(Loopback, device.port(), Path, fields, sink);

    EXPECT_FALSE(failed);
    EXPECT_EQ(sink.entries(), SuccessLines);
    ASSERT_TRUE(device.waitForConnections(1));
    EXPECT_TRUE(device.connections().at(0).bytes == request);
}

TEST(Delivery, DeviceThatNeverTakesTheBytesFailsTheSendWithinTheBound)
{
    // The request fits in this side's send buffer, so every send call succeeds; the device's tiny
    // window, never read, takes only its first bytes.
    RecordingDevice::Options options;
    options.behaviour = RecordingDevice::Behaviour::NeverRead;
    options.receiveBuffer = 1024;
    RecordingDevice device(options);
    TestSockets sockets;
    sockets.acknowledgementTimeout = 300ms;
    RecordingStatusSink sink;

    const bool failed = postWebPage(Loopback, device.port(), Path, fieldsOfSize(8 * 1024), sink, sockets);

    EXPECT_TRUE(failed);
    EXPECT_EQ(sink.entries(), failureLines(ProgressUpToSend, SendFailure, testsupport::TimedOutError));
    EXPECT_EQ(sockets.calls, SuccessCalls);
    EXPECT_EQ(sockets.requestedTimeouts, (std::vector{ConnectTimeout, SendTimeout, SendTimeout}));
}

}  // namespace
