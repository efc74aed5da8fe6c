// A reset before every byte is acknowledged fails the send. Natively only: under wine the
// stand-in's reset reaches the upload's wait as an orderly end of the device (recv gives 0, with no
// error pending), which the Winsock wait takes for a device that has had every byte.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "devicelink/postwebpage.h"
#include "devicelink/tests/uploadtrace.h"
#include "tests/support/rawdevices.h"
#include "tests/support/recordingsink.h"
#include "tests/support/testsockets.h"

namespace {

using namespace uploadtrace;
using testsupport::RecordingDevice;
using testsupport::RecordingStatusSink;
using testsupport::TestSockets;

TEST(Delivery, ResetBeforeEveryByteIsAcknowledgedFailsTheSend)
{
    RecordingDevice::Options options;
    options.behaviour = RecordingDevice::Behaviour::ResetAfterFirstRead;
    options.receiveBuffer = 4096;
    options.readSize = 1024;
    RecordingDevice device(options);
    TestSockets sockets;
    RecordingStatusSink sink;

    const bool failed = postWebPage(Loopback, device.port(), Path,
                                    networkFields("HomeNet", std::string(32 * 1024, 'p')), sink, sockets);

    EXPECT_TRUE(failed);
    ASSERT_FALSE(sink.entries().empty());
    // The reset meets the send or the wait after it, as a reset or a connection already gone.
    const int code = sink.entries().back().errorCode;
    EXPECT_TRUE(code == ECONNRESET || code == EPIPE) << "error " << code;
    EXPECT_EQ(sink.entries(), failureLines(ProgressUpToSend, SendFailure, code));
}

}  // namespace
