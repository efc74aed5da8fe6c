// An upload cancelled from another thread ends at once in every wait, as a failure of the step
// under way, and one cancelled before it starts sends nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "devicelink/postwebpage.h"
#include "devicelink/tests/cancelscenario.h"
#include "tests/support/rawdevices.h"
#include "tests/support/recordingsink.h"
#include "tests/support/testsockets.h"

namespace {

using namespace cancelscenario;
using namespace std::chrono_literals;

class CancelledUpload : public ::testing::TestWithParam<Wait> {};

TEST_P(CancelledUpload, EndsAtOnceAsAFailureOfTheStepUnderWay)
{
    UploadCancel cancel;

    expectCancelledIn(GetParam(), cancelWhileWaiting(GetParam(), cancel));
}

INSTANTIATE_TEST_SUITE_P(Waits, CancelledUpload, ::testing::ValuesIn(EveryWait),
                         [](const ::testing::TestParamInfo<Wait>& param) { return std::string(nameOf(param.param)); });

TEST(UploadCancel, CancelledBeforeTheStartSendsNothing)
{
    testsupport::RecordingDevice device;
    UploadCancel cancel;
    cancel.cancel();
    cancel.cancel();  // more than once is harmless
    testsupport::TestSockets sockets;
    testsupport::RecordingStatusSink sink;
    UploadOptions options;
    options.cancel = &cancel;
    UploadFailure failure;

    EXPECT_TRUE(postWebPage(Loopback, device.port(), "/wifiupdate", {{"ssid", "n"}}, sink, options, failure, sockets));

    EXPECT_EQ(failure.error_code, OperationCancelledError);
    EXPECT_EQ(sockets.calls, (std::vector<std::string>{"startup", "cleanup"}));
    EXPECT_FALSE(device.waitForConnections(1, 100ms));
}

}  // namespace
