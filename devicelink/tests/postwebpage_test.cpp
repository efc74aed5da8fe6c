#include "devicelink/postwebpage.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/fdcount.h"
#include "tests/support/rawdevices.h"
#include "tests/support/recordingsink.h"
#include "tests/support/testsockets.h"

namespace {

using testsupport::RecordedConnection;
using testsupport::RecordingDevice;
using testsupport::RecordingStatusSink;
using testsupport::StatusEntry;
using testsupport::TestSockets;

using namespace std::chrono_literals;

// Opens the socket while the process may open no further descriptor, so that
// the system's socket() itself fails with EMFILE.
int openWhileNoDescriptorMayOpen(SocketApi& real, SocketHandle& socket)
{
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit none = saved;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_NOFILE, &none);
    const int error = real.openStream(socket);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    return error;
}

const std::string Loopback = "127.0.0.1";
const std::string Path = "/wifiupdate";

const StatusEntry Initializing = StatusEntry::line(u"Initializing connection to Korvel!!", BLUE);
const StatusEntry Validating = StatusEntry::line(u"Validating connection to Korvel?", BLUE);
const StatusEntry Connecting = StatusEntry::line(u"Connecting to Korvel!!", BLUE);
const StatusEntry Sending = StatusEntry::line(u"Sending network info to Korvel!!", BLUE);
const StatusEntry Closing = StatusEntry::line(u"Closing connection to Korvel!!", BLUE);
const StatusEntry LoopbackLine = StatusEntry::line(u"127.0.0.1", BLACK);

const std::vector<StatusEntry> SuccessLines{Initializing, Validating, Connecting, Sending, Closing};

const std::vector<std::string> SuccessCalls{"startup", "endpoint",     "open",  "onlink", "connect",
                                            "send",    "acknowledged", "close", "cleanup"};
const std::vector<std::string> CallsAfterFailedConnect{"startup", "endpoint", "open",   "onlink",
                                                       "connect", "close",    "cleanup"};
const std::vector<std::string> CallsAfterFailedSend{"startup", "endpoint", "open",  "onlink",
                                                    "connect", "send",     "close", "cleanup"};

std::vector<FormField> networkFields(std::string ssid, std::string password)
{
    return {{"ssid", std::move(ssid)}, {"password", std::move(password)}};
}

std::vector<StatusEntry> failureLines(std::vector<StatusEntry> progress, std::u16string failure, int errorCode)
{
    progress.push_back(StatusEntry::line(std::move(failure), RED));
    progress.push_back(LoopbackLine);
    progress.push_back(StatusEntry::systemError(errorCode));
    return progress;
}

RecordedConnection onlyConnection(const RecordingDevice& device)
{
    EXPECT_TRUE(device.waitForConnections(1));
    const std::vector<RecordedConnection> connections = device.connections();
    EXPECT_EQ(connections.size(), 1u);
    return connections.empty() ? RecordedConnection{} : connections.front();
}

// How many bytes came after the body that the headers announce.
long bytesAfterAnnouncedBody(const std::string& received)
{
    const std::string name = "\r\nContent-Length: ";
    const std::size_t value = received.find(name) + name.size();
    const std::size_t announced = std::stoul(received.substr(value, received.find("\r\n", value) - value));
    const std::size_t bodyStart = received.find("\r\n\r\n") + 4;
    return static_cast<long>(received.size() - bodyStart) - static_cast<long>(announced);
}

// Waits until the peer's reset has reached `socket` and takes the error it
// left pending, the way any earlier call would have: the send then meets a
// connection that is simply gone (EPIPE), the case that raises SIGPIPE.
void awaitPeerReset(SocketHandle socket)
{
    const int fd = static_cast<int>(socket);
    pollfd entry{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&entry, 1, 20000), 1);
    ASSERT_NE(entry.revents & (POLLERR | POLLHUP), 0);
    int pending = 0;
    socklen_t size = sizeof pending;
    ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size), 0);
    ASSERT_EQ(pending, ECONNRESET);
}

// A SIGPIPE must end this test's process if the upload lets one through:
// undo any inherited "ignore".
void restoreDefaultSigpipe()
{
    std::signal(SIGPIPE, SIG_DFL);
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
    EXPECT_EQ(bytesAfterAnnouncedBody(connection.bytes), 0);
    EXPECT_TRUE(connection.peerClosed);
    EXPECT_EQ(sockets.calls, SuccessCalls);
    EXPECT_EQ(sockets.requestedTimeouts, (std::vector{ConnectTimeout, SendTimeout, SendTimeout}));
}

TEST(PostWebPage, ReplyOfTheDeviceChangesNothing)
{
    const std::string errorReply = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n";
    const std::vector<FormField> fields = networkFields("HomeNet", "pw");
    const std::size_t requestSize = buildPostRequest(Loopback, Path, fields).size();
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
    const int ports[]{port + 65536, port + 3 * 65536, port - 65536};
    for (std::size_t i = 0; i < std::size(ports); ++i) {
        RecordingStatusSink sink;

        EXPECT_FALSE(postWebPage(Loopback, ports[i], Path, networkFields("n", "p"), sink)) << ports[i];

        EXPECT_TRUE(device.waitForConnections(i + 1)) << ports[i];
    }
}

TEST(PostWebPage, StartupFailureReleasesNothing)
{
    TestSockets sockets;
    sockets.startupError = ENETDOWN;
    RecordingStatusSink sink;

    const bool failed = postWebPage(Loopback, 80, Path, networkFields("n", "p"), sink, sockets);

    EXPECT_TRUE(failed);
    EXPECT_EQ(sink.entries(), failureLines({Initializing}, u"Failed to connection to Korvel!!", ENETDOWN));
    EXPECT_EQ(sockets.calls, std::vector<std::string>{"startup"});
}

TEST(PostWebPage, SocketCreationFailureReleasesTheLibrary)
{
    TestSockets sockets;
    sockets.openStreamWith = openWhileNoDescriptorMayOpen;
    RecordingStatusSink sink;
    const std::size_t descriptorsBefore = testsupport::openFileDescriptorCount();

    const bool failed = postWebPage(Loopback, 80, Path, networkFields("n", "p"), sink, sockets);

    EXPECT_TRUE(failed);
    EXPECT_EQ(sink.entries(), failureLines({Initializing, Validating}, u"Connection is invalid to Korvel?", EMFILE));
    EXPECT_EQ(sockets.calls, (std::vector<std::string>{"startup", "endpoint", "open", "cleanup"}));
    EXPECT_EQ(testsupport::openFileDescriptorCount(), descriptorsBefore);
}

TEST(PostWebPage, NothingListeningIsAConnectFailure)
{
    const std::uint16_t port = testsupport::unusedLoopbackPort();
    TestSockets sockets;
    RecordingStatusSink sink;
    const std::size_t descriptorsBefore = testsupport::openFileDescriptorCount();

    const bool failed = postWebPage(Loopback, port, Path, networkFields("HomeNet", "secret"), sink, sockets);

    EXPECT_TRUE(failed);
    EXPECT_EQ(sink.entries(),
              failureLines({Initializing, Validating, Connecting}, u"Failed to connect to Korvel!!", ECONNREFUSED));
    EXPECT_EQ(sockets.calls, CallsAfterFailedConnect);
    EXPECT_EQ(testsupport::openFileDescriptorCount(), descriptorsBefore);
}

TEST(PostWebPage, PeerThatNeverAnswersTimesOutTheConnect)
{
    testsupport::UnresponsivePeer peer;
    TestSockets sockets;
    sockets.connectTimeout = 200ms;
    RecordingStatusSink sink;
    const std::size_t descriptorsBefore = testsupport::openFileDescriptorCount();

    const bool failed = postWebPage(Loopback, peer.port(), Path, networkFields("n", "p"), sink, sockets);

    EXPECT_TRUE(failed);
    EXPECT_EQ(sink.entries(),
              failureLines({Initializing, Validating, Connecting}, u"Failed to connect to Korvel!!", ETIMEDOUT));
    EXPECT_EQ(sockets.calls, CallsAfterFailedConnect);
    EXPECT_EQ(sockets.requestedTimeouts, std::vector{ConnectTimeout});
    EXPECT_EQ(testsupport::openFileDescriptorCount(), descriptorsBefore);
}

const std::vector<StatusEntry> ProgressUpToSend{Initializing, Validating, Connecting, Sending};
const std::u16string SendFailure = u"Failed to send network data to Korvel!!";

TEST(PostWebPage, ConnectionResetBeforeTheSendFailsTheSendWithoutSignal)
{
    restoreDefaultSigpipe();
    RecordingDevice::Options options;
    options.behaviour = RecordingDevice::Behaviour::ResetAtOnce;
    RecordingDevice device(options);
    TestSockets sockets;
    sockets.afterConnect = [&device](SocketHandle socket) {
        ASSERT_TRUE(device.waitForConnections(1));
        awaitPeerReset(socket);
    };
    RecordingStatusSink sink;

    const bool failed = postWebPage(Loopback, device.port(), Path, networkFields("HomeNet", "pw"), sink, sockets);

    EXPECT_TRUE(failed);
    EXPECT_EQ(sink.entries(), failureLines(ProgressUpToSend, SendFailure, EPIPE));
    EXPECT_EQ(sockets.calls, CallsAfterFailedSend);
}

TEST(PostWebPage, ResetDuringALargeSendFailsTheSendWithoutSignal)
{
    restoreDefaultSigpipe();
    // A small receive buffer and a value far larger than every buffer between
    // us and the device: the send is still running when the reset comes.
    RecordingDevice::Options options;
    options.behaviour = RecordingDevice::Behaviour::ResetAfterFirstRead;
    options.receiveBuffer = 16 * 1024;
    RecordingDevice device(options);
    TestSockets sockets;
    sockets.sendTimeout = 60s;
    RecordingStatusSink sink;

    const bool failed =
        postWebPage(Loopback, device.port(), Path, networkFields("HomeNet", std::string(16 << 20, 'p')), sink, sockets);

    EXPECT_TRUE(failed);
    // Whether the reset is met as a pending error or as a connection already
    // gone depends on where in the send it lands.
    ASSERT_FALSE(sink.entries().empty());
    const int code = sink.entries().back().errorCode;
    EXPECT_TRUE(code == ECONNRESET || code == EPIPE) << "error " << code;
    EXPECT_EQ(sink.entries(), failureLines(ProgressUpToSend, SendFailure, code));
    EXPECT_EQ(sockets.calls, CallsAfterFailedSend);
}

TEST(PostWebPage, DeviceThatStopsReadingTimesOutTheSend)
{
    RecordingDevice::Options options;
    options.behaviour = RecordingDevice::Behaviour::NeverRead;
    options.receiveBuffer = 16 * 1024;
    RecordingDevice device(options);
    TestSockets sockets;
    sockets.sendTimeout = 300ms;
    RecordingStatusSink sink;

    const bool failed =
        postWebPage(Loopback, device.port(), Path, networkFields("HomeNet", std::string(16 << 20, 'p')), sink, sockets);

    EXPECT_TRUE(failed);
    EXPECT_EQ(sink.entries(), failureLines(ProgressUpToSend, SendFailure, ETIMEDOUT));
    EXPECT_EQ(sockets.calls, CallsAfterFailedSend);
}

TEST(PostWebPage, SlowReaderStillGetsEveryByte)
{
    RecordingDevice::Options options;
    options.receiveBuffer = 4096;
    options.readSize = 4096;
    options.readPause = 100us;
    RecordingDevice device(options);
    TestSockets sockets;
    sockets.sendTimeout = 60s;  // this test is about partial sends, not about the bound
    RecordingStatusSink sink;
    // More than the socket's send buffer takes at once (up to 4 MiB here), so
    // the text goes out over many partial sends.
    const std::vector<FormField> fields = networkFields("HomeNet", std::string(8 << 20, 'p'));

    const bool failed = postWebPage(Loopback, device.port(), Path, fields, sink, sockets);

    EXPECT_FALSE(failed);
    EXPECT_EQ(sink.entries(), SuccessLines);
    const RecordedConnection connection = onlyConnection(device);
    EXPECT_EQ(connection.bytes.size(), buildPostRequest(Loopback, Path, fields).size());
    EXPECT_TRUE(connection.bytes == buildPostRequest(Loopback, Path, fields));
    EXPECT_TRUE(connection.peerClosed);
}

TEST(PostWebPage, ThousandUploadsLeaveNoDescriptorOpen)
{
    constexpr std::size_t Uploads = 1000;
    RecordingDevice device;
    TestSockets sockets;
    RecordingStatusSink sink;
    const std::vector<FormField> fields = networkFields("HomeNet", "pw");
    const std::size_t descriptorsBefore = testsupport::openFileDescriptorCount();

    std::size_t failures = 0;
    for (std::size_t i = 0; i < Uploads; ++i) {
        if (postWebPage(Loopback, device.port(), Path, fields, sink, sockets)) {
            ++failures;
        }
    }

    EXPECT_EQ(failures, 0u);
    ASSERT_TRUE(device.waitForConnections(Uploads));
    EXPECT_EQ(testsupport::openFileDescriptorCount(), descriptorsBefore);
    const std::string request = buildPostRequest(Loopback, Path, fields);
    for (const RecordedConnection& connection : device.connections()) {
        ASSERT_EQ(connection.bytes, request);
    }
    EXPECT_EQ(std::count(sockets.calls.begin(), sockets.calls.end(), "startup"), static_cast<long>(Uploads));
    EXPECT_EQ(std::count(sockets.calls.begin(), sockets.calls.end(), "cleanup"), static_cast<long>(Uploads));
}

}  // namespace
