// Uploads to loopback stand-ins over the platform's own sockets, written once for every
// platform: natively, and as Windows programs under wine. The error codes are the platform's.

#include "devicelink/postwebpage.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "devicelink/tests/uploadtrace.h"
#include "tests/support/rawdevices.h"
#include "tests/support/recordingsink.h"
#include "tests/support/standinsockets.h"
#include "tests/support/testsockets.h"

namespace {

using namespace uploadtrace;
using testsupport::RecordedConnection;
using testsupport::RecordingDevice;
using testsupport::RecordingStatusSink;
using testsupport::TestSockets;

using namespace std::chrono_literals;

// How many bytes came after the body that the headers announce.
long bytesAfterAnnouncedBody(const std::string& received)
{
    const std::string name = "\r\nContent-Length: ";
    const std::size_t value = received.find(name) + name.size();
    const std::size_t announced = std::stoul(received.substr(value, received.find("\r\n", value) - value));
    // The first blank line ends the headers, and the 4 steps over its two line breaks to the first
    // byte of the body.
    const std::size_t bodyStart = received.find("\r\n\r\n") + 4;
    // Both sides are made signed before subtracting, so a body cut short gives a negative count
    // instead of wrapping round. A 474-byte request whose body starts at 452 and announces 22
    // gives 22 - 22 = 0.
    return static_cast<long>(received.size() - bodyStart) - static_cast<long>(announced);
}

// Small buffers on the upload's end too, so that a large text goes out over many partial sends
// with waits between.
void shrinkSendBuffer(SocketHandle socket)
{
    // Adapts the two-argument helper to the single socket argument that the afterConnect hook
    // passes.
    testsupport::shrinkSendBuffer(socket, 16 * 1024);
}

TEST(PostWebPage, DeliversTheRequestBytesAndClosesWithoutReading)
{
    RecordingDevice device;
    TestSockets sockets;
    RecordingStatusSink sink;
    const std::vector<FormField> fields = networkFields("HomeNet", "s3cret & more");

    const bool failed = postWebPage(Loopback, device.port(), Path, fields, sink, sockets);

    EXPECT_FALSE(failed);
    EXPECT_EQ(sink.entries(), SuccessLines);
    const RecordedConnection connection = onlyConnection(device);
    EXPECT_EQ(connection.bytes, buildPostRequest(Loopback, Path, fields));
    // Judges the received bytes by their own Content-Length, so a wrong length is noticed even
    // though buildPostRequest also produced the expected text above.
    EXPECT_EQ(bytesAfterAnnouncedBody(connection.bytes), 0);
    EXPECT_TRUE(connection.peerClosed) << "ended by error " << connection.endError;
    EXPECT_EQ(sockets.calls, SuccessCalls);
    // The timeouts the upload asked for, in order: one for the connect, then two for the send
    // stage.
    EXPECT_EQ(sockets.requestedTimeouts, (std::vector{ConnectTimeout, SendTimeout, SendTimeout}));
}

TEST(PostWebPage, ReplyOfTheDeviceChangesNothing)
{
    const std::string errorReply = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n";
    const std::vector<FormField> fields = networkFields("HomeNet", "pw");
    const std::size_t requestSize = buildPostRequest(Loopback, Path, fields).size();
    // Covers a reply that comes once the whole request is in and one that is due before any of it.
    // Even a 500 status leaves the upload a success with the usual status lines.
    for (const std::size_t replyAfter : {requestSize, std::size_t{0}}) {
        SCOPED_TRACE("reply after " + std::to_string(replyAfter) + " bytes");
        RecordingDevice::Options options;
        options.reply = errorReply;
        options.replyAfter = replyAfter;
        RecordingDevice device(options);
        RecordingStatusSink sink;

        const bool failed = postWebPage(Loopback, device.port(), Path, fields, sink);

        EXPECT_FALSE(failed);
        EXPECT_EQ(sink.entries(), SuccessLines);
        EXPECT_EQ(onlyConnection(device).bytes, buildPostRequest(Loopback, Path, fields));
    }
}

TEST(PostWebPage, PortIsCutToItsLow16Bits)
{
    RecordingDevice device;
    const int port = device.port();
    // Adding or subtracting multiples of 65536 leaves the low 16 bits alone. For port 50000 these
    // are 115536, 246608 and -15536, and each must reach 50000 again.
    const int ports[]{port + 65536, port + 3 * 65536, port - 65536};
    for (std::size_t i = 0; i < std::size(ports); ++i) {
        RecordingStatusSink sink;

        EXPECT_FALSE(postWebPage(Loopback, ports[i], Path, networkFields("n", "p"), sink)) << ports[i];

        // One device serves all rounds, so the expected count rises by one each time; waiting for
        // just 1 would be met by the first upload alone.
        EXPECT_TRUE(device.waitForConnections(i + 1)) << ports[i];
    }
}

TEST(PostWebPage, StartupFailureReleasesNothing)
{
    // The codes come from the platform, and each gets fresh sockets so that the recorded calls
    // belong to one upload.
    for (const int code : testsupport::startupFailureErrors()) {
        SCOPED_TRACE("start-up error " + std::to_string(code));
        TestSockets sockets;
        sockets.startupError = code;
        RecordingStatusSink sink;

        const bool failed = postWebPage(Loopback, 80, Path, networkFields("n", "p"), sink, sockets);

        EXPECT_TRUE(failed);
        EXPECT_EQ(sink.entries(), failureLines({Initializing}, u"Failed to connection to Korvel!!", code));
        // Clean-up must pair with a start-up that succeeded, so after a failed one no further call
        // may follow, neither to open a socket nor to release the library.
        EXPECT_EQ(sockets.calls, std::vector<std::string>{"startup"});
    }
}

TEST(PostWebPage, NothingListeningIsAConnectFailure)
{
    const std::uint16_t port = testsupport::unusedLoopbackPort();
    TestSockets sockets;
    RecordingStatusSink sink;

    const bool failed = postWebPage(Loopback, port, Path, networkFields("HomeNet", "secret"), sink, sockets);

    EXPECT_TRUE(failed);
    EXPECT_EQ(sink.entries(), failureLines(ProgressUpToConnect, ConnectFailure, testsupport::ConnectionRefusedError));
    // The socket library did start here, so unlike the start-up failure above, the calls go on
    // past the failed step.
    EXPECT_EQ(sockets.calls, CallsAfterFailedConnect);
}

TEST(PostWebPage, PeerThatNeverAnswersTimesOutTheConnect)
{
    testsupport::UnresponsivePeer peer;
    TestSockets sockets;
    // Shortens the real wait so the test ends quickly; the upload itself is not told.
    sockets.connectTimeout = 300ms;
    RecordingStatusSink sink;

    const bool failed = postWebPage(Loopback, peer.port(), Path, networkFields("n", "p"), sink, sockets);

    EXPECT_TRUE(failed);
    EXPECT_EQ(sink.entries(), failureLines(ProgressUpToConnect, ConnectFailure, testsupport::TimedOutError));
    EXPECT_EQ(sockets.calls, CallsAfterFailedConnect);
    // The recorded value is what the upload asked for, not the 300ms used in its place. No send
    // timeout follows, because the upload stops at the failed connect.
    EXPECT_EQ(sockets.requestedTimeouts, std::vector{ConnectTimeout});
}

TEST(PostWebPage, DeviceThatStopsReadingTimesOutTheSend)
{
    RecordingDevice::Options options;
    options.behaviour = RecordingDevice::Behaviour::NeverRead;
    // The send can only time out if the text does not fit in the buffers along the way. Both ends
    // are kept at about 16 KiB while the password is 16 << 20 = 16,777,216 bytes, so the upload is
    // left waiting for room that a device that never reads does not make.
    options.receiveBuffer = 16 * 1024;
    RecordingDevice device(options);
    TestSockets sockets;
    sockets.afterConnect = shrinkSendBuffer;
    sockets.sendTimeout = 300ms;
    RecordingStatusSink sink;

    const bool failed =
        postWebPage(Loopback, device.port(), Path, networkFields("HomeNet", std::string(16 << 20, 'p')), sink, sockets);

    EXPECT_TRUE(failed);
    EXPECT_EQ(sink.entries(), failureLines(ProgressUpToSend, SendFailure, testsupport::TimedOutError));
    EXPECT_EQ(sockets.calls, CallsAfterFailedSend);
}

TEST(PostWebPage, SlowReaderStillGetsEveryByte)
{
    RecordingDevice::Options options;
    options.receiveBuffer = 4096;
    // At 4096 bytes a read, the 8 << 20 = 8,388,608 byte password alone takes at least 2048 reads,
    // so the upload has to resume many times from where the last partial send stopped.
    options.readSize = 4096;
    options.readPause = 100us;
    RecordingDevice device(options);
    TestSockets sockets;
    sockets.afterConnect = shrinkSendBuffer;
    sockets.sendTimeout = 60s;  // this test is about partial sends, not about the bound
    RecordingStatusSink sink;
    // Far more than the buffers between the upload and the device take at once, so the text goes
    // out over many partial sends.
    const std::vector<FormField> fields = networkFields("HomeNet", std::string(8 << 20, 'p'));

    const bool failed = postWebPage(Loopback, device.port(), Path, fields, sink, sockets);

    EXPECT_FALSE(failed);
    EXPECT_EQ(sink.entries(), SuccessLines);
    const RecordedConnection connection = onlyConnection(device);
    const std::string request = buildPostRequest(Loopback, Path, fields);
    // The sizes are compared first for a readable message on lost or repeated bytes. The contents
    // are compared inside EXPECT_TRUE because EXPECT_EQ would print both texts of over 8 MB on a
    // mismatch.
    EXPECT_EQ(connection.bytes.size(), request.size());
    EXPECT_TRUE(connection.bytes == request);
    EXPECT_TRUE(connection.peerClosed);
}

TEST(PostWebPage, EveryUploadStartsAndReleasesTheLibraryOnItsOwnConnection)
{
    constexpr std::size_t Uploads = 1000;
    RecordingDevice device;
    // Shared by all uploads, so its call list grows across the whole run and is checked as one
    // sequence at the end.
    TestSockets sockets;
    const std::vector<FormField> fields = networkFields("HomeNet", "pw");

    std::size_t failures = 0;
    for (std::size_t i = 0; i < Uploads; ++i) {
        RecordingStatusSink sink;
        if (postWebPage(Loopback, device.port(), Path, fields, sink, sockets)) {
            ++failures;
        }
    }

    EXPECT_EQ(failures, 0u);
    // The uploads can return before the device has recorded their connections, so the list is read
    // only after all 1000 have arrived.
    ASSERT_TRUE(device.waitForConnections(Uploads));
    const std::string request = buildPostRequest(Loopback, Path, fields);
    for (const RecordedConnection& connection : device.connections()) {
        // Stops at the first bad connection instead of reporting up to a thousand similar
        // failures.
        ASSERT_EQ(connection.bytes, request);
        ASSERT_TRUE(connection.peerClosed);
    }
    // The full sequence of one successful upload, repeated 1000 times. An upload that skipped its
    // release, or relied on the start-up or connection of an earlier one, would break the pattern
    // even if its bytes arrived.
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < Uploads; ++i) {
        expected.insert(expected.end(), SuccessCalls.begin(), SuccessCalls.end());
    }
    EXPECT_EQ(sockets.calls, expected);
}

}  // namespace
