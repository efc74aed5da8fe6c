// Uploads on POSIX only: descriptors the process runs out of or could leak, and SIGPIPE, which a
// send to a reset connection raises unless the upload keeps it away.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "devicelink/postwebpage.h"
#include "devicelink/tests/uploadtrace.h"
#include "tests/support/fdcount.h"
#include "tests/support/rawdevices.h"
#include "tests/support/recordingsink.h"
#include "tests/support/standinsockets.h"
#include "tests/support/testsockets.h"

namespace {

using namespace uploadtrace;
using testsupport::RecordingDevice;
using testsupport::RecordingStatusSink;
using testsupport::TestSockets;
namespace standin = testsupport::standin;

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

// Each exit of the upload, as the portable tests drive it; here only what it leaves open counts.
struct ExitCase {
    const char* what;
    std::function<void()> uploads;
};

TEST(PostWebPage, EveryExitLeavesNoDescriptorOpen)
{
    const std::vector<FormField> fields = networkFields("HomeNet", "pw");
    const ExitCase cases[]{
        {"a thousand delivered uploads",
         [&] {
             RecordingDevice device;
             for (int i = 0; i < 1000; ++i) {
                 RecordingStatusSink sink;
                 ASSERT_FALSE(postWebPage(Loopback, device.port(), Path, fields, sink)) << "upload " << i;
             }
             ASSERT_TRUE(device.waitForConnections(1000));
         }},
        {"nothing listening",
         [&] {
             RecordingStatusSink sink;
             EXPECT_TRUE(postWebPage(Loopback, testsupport::unusedLoopbackPort(), Path, fields, sink));
         }},
        {"a peer that never answers",
         [&] {
             testsupport::UnresponsivePeer peer;
             TestSockets sockets;
             sockets.connectTimeout = 200ms;
             RecordingStatusSink sink;
             EXPECT_TRUE(postWebPage(Loopback, peer.port(), Path, fields, sink, sockets));
         }},
        {"a device that stops reading",
         [&] {
             RecordingDevice::Options options;
             options.behaviour = RecordingDevice::Behaviour::NeverRead;
             RecordingDevice device(options);
             TestSockets sockets;
             sockets.sendTimeout = 200ms;
             RecordingStatusSink sink;
             EXPECT_TRUE(postWebPage(Loopback, device.port(), Path, networkFields("n", std::string(16 << 20, 'p')),
                                     sink, sockets));
         }},
    };
    for (const ExitCase& exit : cases) {
        SCOPED_TRACE(exit.what);
        const std::size_t descriptorsBefore = testsupport::openFileDescriptorCount();

        exit.uploads();

        EXPECT_EQ(testsupport::openFileDescriptorCount(), descriptorsBefore);
    }
}

TEST(PostWebPage, ConnectionResetBeforeTheSendFailsTheSendWithoutSignal)
{
    restoreDefaultSigpipe();
    // The device's end is accepted and reset only once the connect has returned. A device that
    // resets on its own thread as soon as it accepts can beat the connect step to its outcome,
    // which then reads the reset as the connect's own failure.
    const standin::SocketLibrary library;
    const SocketHandle listener = standin::listenOn("127.0.0.1", 0, standin::LongestBacklog);
    TestSockets sockets;
    sockets.afterConnect = [listener](SocketHandle socket) {
        standin::resetAndClose(standin::acceptConnection(listener));
        awaitPeerReset(socket);
    };
    RecordingStatusSink sink;

    const bool failed =
        postWebPage(Loopback, standin::boundPort(listener), Path, networkFields("HomeNet", "pw"), sink, sockets);
    standin::closeSocket(listener);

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

}  // namespace
