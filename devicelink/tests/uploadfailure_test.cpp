#include "devicelink/uploadfailure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "devicelink/postwebpage.h"
#include "devicelink/socketapi.h"
#include "tests/support/rawdevices.h"
#include "tests/support/recordingsink.h"
#include "text/systemerror.h"
#include "text/textconv.h"

namespace {

std::u16string windowText(const std::string& bytes)
{
    std::u16string text;
    str8_to_str16(text, bytes);
    return text;
}

TEST(UploadFailure, RefusedConnectIsRecordedAndWordedInOneLine)
{
    const std::uint16_t port = testsupport::unusedLoopbackPort();
    testsupport::RecordingStatusSink sink;
    UploadFailure failure;

    EXPECT_TRUE(postWebPage("127.0.0.1", port, "/wifiupdate", {{"ssid", "HomeNet"}, {"password", "secret"}}, sink,
                            UploadOptions{}, failure));

    EXPECT_EQ(failure.step, u"Failed to connect to Korvel!!");
    EXPECT_EQ(failure.host, "127.0.0.1");
    EXPECT_EQ(failure.error_code, ECONNREFUSED);
    EXPECT_EQ(failureCauseLine(failure),
              u"Failed to connect to Korvel!! 127.0.0.1: " + windowText(describeSystemError(ECONNREFUSED)));
    EXPECT_EQ(failureAdvice(failure), u"");
}

TEST(UploadFailure, CauseLineWithoutSystemTextEndsAtTheHost)
{
    EXPECT_EQ(failureCauseLine({u"Failed to send network data to Korvel!!", "192.168.4.1", 0}),
              u"Failed to send network data to Korvel!! 192.168.4.1");
}

TEST(UploadFailure, UnreachableNetworkComesWithAdvice)
{
    const UploadFailure failure{u"Failed to connect to Korvel!!", "192.168.4.1", NetworkUnreachableError};
    EXPECT_NE(failureAdvice(failure).find(u"access point"), std::u16string::npos);
    const std::u16string line = failureCauseLine(failure);
    EXPECT_EQ(line.substr(0, 43), u"Failed to connect to Korvel!! 192.168.4.1: ");
    EXPECT_NE(line.back(), u'\n');
}

}  // namespace
