// Uploads over Winsock to loopback stand-ins: every exit of the upload, with Winsock's own error
// codes and the system's own texts for them in the status log.

#include "devicelink/postwebpage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/testsockets.h"
#include "text/systemerror.h"
#include "text/textconv.h"
#include "windows/support/transcriptsink.h"
#include "windows/support/winsockdevices.h"

namespace {

using namespace std::chrono_literals;
using testsupport::TestSockets;
using wintest::LogLine;
using wintest::ReceivedConnection;
using wintest::RecordingListener;
using wintest::TranscriptSink;

// These constants are initialised from top to bottom, so the lists further down can copy the lines
// above them. Keep each one above its first use.
const std::string Loopback = "127.0.0.1";
const std::string Path = "/wifiupdate";

const LogLine Initializing{u"Initializing connection to Korvel!!", BLUE};
const LogLine Validating{u"Validating connection to Korvel?", BLUE};
const LogLine Connecting{u"Connecting to Korvel!!", BLUE};
const LogLine Sending{u"Sending network info to Korvel!!", BLUE};
const LogLine Closing{u"Closing connection to Korvel!!", BLUE};
const LogLine LoopbackLine{u"127.0.0.1", BLACK};

const std::vector<LogLine> SuccessLines{Initializing, Validating, Connecting, Sending, Closing};
const std::vector<LogLine> ProgressUpToSend{Initializing, Validating, Connecting, Sending};

// The calls of a complete upload, in order. Comparing the whole list catches a missing, repeated
// or misplaced call, including a socket left open or a start-up without its clean-up.
const std::vector<std::string> SuccessCalls{"startup", "endpoint",     "open",  "onlink", "connect",
                                            "send",    "acknowledged", "close", "cleanup"};
// A failed connect skips the send and the acknowledgement but still closes the socket and then
// releases Winsock.
const std::vector<std::string> CallsAfterFailedConnect{"startup", "endpoint", "open",   "onlink",
                                                       "connect", "close",    "cleanup"};
// A failed send ends the same way, with no wait for an acknowledgement before the close.
const std::vector<std::string> CallsAfterFailedSend{"startup", "endpoint", "open",  "onlink",
                                                    "connect", "send",     "close", "cleanup"};

std::vector<FormField> networkFields(std::string ssid, std::string password)
{
    return {{"ssid", std::move(ssid)}, {"password", std::move(password)}};
}

// The system's text for `code` as the status log shows it.
std::u16string systemText(int code)
{
    std::u16string text;
    // Decoding follows the user's locale, so the expected text is worked out on the machine
    // running the test rather than written down here. A code without text gives an empty string.
    str8_to_str16(text, fetchSystemErrorText(code));
    return text;
}

// Checks that the system has a text of its own for `code`, worded as FormatMessageA gives it:
// untrimmed, so it ends with the line break that leaves an empty line under it in the log.
void expectSystemTextOf(int code)
{
    const std::u16string text = systemText(code);
    // More than two characters means there are words besides the closing "\r\n".
    EXPECT_GT(text.size(), 2u) << "no system text for " << code;
    EXPECT_TRUE(text.ends_with(u"\r\n")) << "text for " << code << " lost its line break";
}

// The lines of a failed step: the failure, the address, and the system's text for the code when
// the system has one (Wine's message table lacks many Winsock codes that Windows words).
std::vector<LogLine> failureLines(std::vector<LogLine> progress, std::u16string failure, int code)
{
    // The order matters because the whole log is compared. With only Initializing as progress, the
    // result has four lines when the system has a text for the code and three when it has none.
    progress.push_back({std::move(failure), RED});
    progress.push_back(LoopbackLine);
    if (std::u16string text = systemText(code); !text.empty()) {
        progress.push_back({std::move(text), RED});
    }
    return progress;
}

ReceivedConnection onlyConnection(const RecordingListener& device)
{
    // The listener records on its own thread and may finish after the upload has returned, so the
    // wait has to come before the list is read. These are EXPECT checks because ASSERT cannot be
    // used in a function that returns a value; an empty list therefore yields a default
    // connection, not a call to front() on nothing.
    EXPECT_TRUE(device.waitForConnections(1));
    const std::vector<ReceivedConnection> connections = device.connections();
    EXPECT_EQ(connections.size(), 1u);
    return connections.empty() ? ReceivedConnection{} : connections.front();
}

// postWebPage returns true for failure, so success is checked with EXPECT_FALSE here and below.
TEST(WinsockUpload, DeliversTheRequestBytesAndClosesWithoutReading)
{
    RecordingListener device;
    TestSockets sockets;
    TranscriptSink sink;
    const std::vector<FormField> fields = networkFields("HomeNet", "s3cret & more");

    const bool failed = postWebPage(Loopback, device.port(), Path, fields, sink, sockets);

    EXPECT_FALSE(failed);
    EXPECT_EQ(sink.lines(), SuccessLines);
    const ReceivedConnection connection = onlyConnection(device);
    // The expected bytes come from buildPostRequest itself, so this checks that the request
    // arrives whole and unchanged, not that its format is right.
    EXPECT_EQ(connection.bytes, buildPostRequest(Loopback, Path, fields));
    EXPECT_TRUE(connection.peerClosed) << "ended by error " << connection.endError;
    EXPECT_EQ(sockets.calls, SuccessCalls);
    // The upload asks for the connect bound once and then the send bound twice. An upload whose
    // connect fails asks only for the first.
    EXPECT_EQ(sockets.requestedTimeouts, (std::vector{ConnectTimeout, SendTimeout, SendTimeout}));
}

TEST(WinsockUpload, EveryUploadStartsAndReleasesWinsockOnItsOwnConnection)
{
    constexpr std::size_t Uploads = 20;
    RecordingListener device;
    // One TestSockets serves all the uploads, so its call list keeps growing; the sink is new for
    // each upload.
    TestSockets sockets;
    const std::vector<FormField> fields = networkFields("HomeNet", "pw");

    for (std::size_t i = 0; i < Uploads; ++i) {
        TranscriptSink sink;
        ASSERT_FALSE(postWebPage(Loopback, device.port(), Path, fields, sink, sockets)) << "upload " << i;
    }

    // Without this wait the loop below could see fewer than 20 connections and still pass.
    ASSERT_TRUE(device.waitForConnections(Uploads));
    for (const ReceivedConnection& connection : device.connections()) {
        EXPECT_EQ(connection.bytes, buildPostRequest(Loopback, Path, fields));
        EXPECT_TRUE(connection.peerClosed);
    }
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < Uploads; ++i) {
        // Twenty rounds of nine calls make 180 entries. Any overlap between one upload's clean-up
        // and the next one's start-up would break the sequence.
        expected.insert(expected.end(), SuccessCalls.begin(), SuccessCalls.end());
    }
    EXPECT_EQ(sockets.calls, expected);
}

TEST(WinsockUpload, StartupFailureWritesItsThreeLinesAndReleasesNothing)
{
    // The failures WSAStartup itself can report.
    for (const int code : {WSASYSNOTREADY, WSAVERNOTSUPPORTED, WSAEINPROGRESS, WSAEPROCLIM, WSAEFAULT}) {
        SCOPED_TRACE("WSAStartup error " + std::to_string(code));
        TestSockets sockets;
        sockets.startupError = code;
        TranscriptSink sink;

        // Port 80 is never contacted: the call list below shows that the upload stops at start-up,
        // so no listener is needed.
        const bool failed = postWebPage(Loopback, 80, Path, networkFields("n", "p"), sink, sockets);

        EXPECT_TRUE(failed);
        EXPECT_EQ(sink.errorCodes(), std::vector{code});
        EXPECT_EQ(sink.lines(), failureLines({Initializing}, u"Failed to connection to Korvel!!", code));
        // There is no "cleanup" entry, because a WSAStartup that failed must not be matched by
        // WSACleanup.
        EXPECT_EQ(sockets.calls, std::vector<std::string>{"startup"});
    }
    // One that every Windows, and Wine, has words for: the third line is the system's.
    expectSystemTextOf(WSAEFAULT);
}

TEST(WinsockUpload, NothingListeningIsRefusedWithWinsocksOwnCodeAndText)
{
    const std::uint16_t port = wintest::unusedLoopbackPort();
    TestSockets sockets;
    TranscriptSink sink;

    const bool failed = postWebPage(Loopback, port, Path, networkFields("HomeNet", "secret"), sink, sockets);

    EXPECT_TRUE(failed);
    EXPECT_EQ(sink.errorCodes(), std::vector{WSAECONNREFUSED});
    expectSystemTextOf(WSAECONNREFUSED);
    // If both codes had the same text, the log comparison could not tell a refusal from a
    // time-out.
    EXPECT_NE(systemText(WSAECONNREFUSED), systemText(WSAETIMEDOUT));
    EXPECT_EQ(sink.lines(),
              failureLines({Initializing, Validating, Connecting}, u"Failed to connect to Korvel!!", WSAECONNREFUSED));
    EXPECT_EQ(sockets.calls, CallsAfterFailedConnect);
}

TEST(WinsockUpload, PeerThatNeverAnswersTimesOutTheConnect)
{
    wintest::UnresponsivePeer peer;
    TestSockets sockets;
    // Shortens the real wait so the test ends quickly. The requestedTimeouts check at the end
    // still expects ConnectTimeout, since that list holds what the upload asked for, not the
    // replacement.
    sockets.connectTimeout = 300ms;
    TranscriptSink sink;

    const bool failed = postWebPage(Loopback, peer.port(), Path, networkFields("n", "p"), sink, sockets);

    EXPECT_TRUE(failed);
    EXPECT_EQ(sink.errorCodes(), std::vector{WSAETIMEDOUT});
    EXPECT_EQ(sink.lines(),
              failureLines({Initializing, Validating, Connecting}, u"Failed to connect to Korvel!!", WSAETIMEDOUT));
    EXPECT_EQ(sockets.calls, CallsAfterFailedConnect);
    EXPECT_EQ(sockets.requestedTimeouts, std::vector{ConnectTimeout});
}

// Small buffers on both ends, so the text goes out over many partial sends with waits between.
void shrinkSendBuffer(SocketHandle socket)
{
    const int size = 16 * 1024;
    // A failed ASSERT returns only from this helper: the test is marked as failed, but the upload
    // carries on with the default buffer.
    ASSERT_EQ(::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&size),
                           static_cast<int>(sizeof size)),
              0);
}

TEST(WinsockUpload, SlowReaderStillGetsEveryByte)
{
    RecordingListener::Options options;
    options.receiveBuffer = 4096;
    options.readSize = 4096;
    // The 4 MiB password takes at least 1024 reads of 4096 bytes, each after a pause of 100
    // microseconds or more, so the sender soon gets ahead of the reader and has to wait.
    options.readPause = 100us;
    RecordingListener device(options);
    TestSockets sockets;
    sockets.afterConnect = shrinkSendBuffer;
    sockets.sendTimeout = 60s;  // this test is about partial sends, not about the bound
    TranscriptSink sink;
    const std::vector<FormField> fields = networkFields("HomeNet", std::string(4 << 20, 'p'));

    const bool failed = postWebPage(Loopback, device.port(), Path, fields, sink, sockets);

    EXPECT_FALSE(failed);
    EXPECT_EQ(sink.lines(), SuccessLines);
    const ReceivedConnection connection = onlyConnection(device);
    const std::string request = buildPostRequest(Loopback, Path, fields);
    EXPECT_EQ(connection.bytes.size(), request.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text; the size
    // check above gives the useful number.
    EXPECT_TRUE(connection.bytes == request);
    EXPECT_TRUE(connection.peerClosed);
}

TEST(WinsockUpload, DeviceThatStopsReadingTimesOutTheSend)
{
    RecordingListener::Options options;
    // A connection held unread is never added to the listener's records, so onlyConnection would
    // wait in vain here. The test judges only the sender's side.
    options.neverRead = true;
    // The password is 16 MiB while each end asks for a 16 KiB buffer, so the request cannot fit in
    // the buffers and the send has to block until its time-out. A text small enough to be buffered
    // whole would let the send succeed although nobody reads.
    options.receiveBuffer = 16 * 1024;
    RecordingListener device(options);
    TestSockets sockets;
    sockets.afterConnect = shrinkSendBuffer;
    sockets.sendTimeout = 300ms;
    TranscriptSink sink;

    const bool failed =
        postWebPage(Loopback, device.port(), Path, networkFields("HomeNet", std::string(16 << 20, 'p')), sink, sockets);

    EXPECT_TRUE(failed);
    EXPECT_EQ(sink.errorCodes(), std::vector{WSAETIMEDOUT});
    // The error code is the same as for a connect that times out, so the progress lines and the
    // failure text are what show that the send was the step that failed.
    EXPECT_EQ(sink.lines(), failureLines(ProgressUpToSend, u"Failed to send network data to Korvel!!", WSAETIMEDOUT));
    EXPECT_EQ(sockets.calls, CallsAfterFailedSend);
}

}  // namespace
