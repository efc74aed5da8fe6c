/*
 * Checks what a failed upload records and how that record is worded for the user. One test
 * provokes a real refused connect over loopback and reads the record that postWebPage fills in;
 * the others build the record by hand and only exercise the wording. Expected system texts are
 * looked up at run time, since they differ between platforms.
 */
#include "devicelink/uploadfailure.h"

#include <gtest/gtest.h>

#include <string>

#include "devicelink/postwebpage.h"
#include "devicelink/socketapi.h"
#include "tests/support/rawdevices.h"
#include "tests/support/recordingsink.h"
#include "tests/support/standinsockets.h"
#include "text/systemerror.h"
#include "text/textconv.h"

namespace {

std::u16string windowText(const std::string& bytes)
{
    std::u16string text;
    str8_to_str16(text, bytes);
    return text;
}

// The system's words for `code` without the line break Windows ends them with; empty where the
// system has none (wine lacks many Winsock texts).
std::u16string systemWords(int code)
{
    const std::string text = describeSystemError(code);
    // For "refused.\r\n" the last kept character is at 7, so 8 characters stay. With nothing to
    // keep, npos + 1 wraps to 0 and the result is empty.
    return windowText(text.substr(0, text.find_last_not_of("\r\n") + 1));
}

TEST(UploadFailure, RefusedConnectIsRecordedAndWordedInOneLine)
{
    const std::uint16_t port = testsupport::unusedLoopbackPort();
    testsupport::RecordingStatusSink sink;
    UploadFailure failure;

    // A true return means the upload failed.
    EXPECT_TRUE(postWebPage("127.0.0.1", port, "/wifiupdate", {{"ssid", "HomeNet"}, {"password", "secret"}}, sink,
                            UploadOptions{}, failure));

    EXPECT_EQ(failure.step, u"Failed to connect to Korvel!!");
    EXPECT_EQ(failure.host, "127.0.0.1");
    EXPECT_EQ(failure.error_code, testsupport::ConnectionRefusedError);
    // With empty words the expected line below would end in ": ", which failureCauseLine leaves
    // out.
    ASSERT_NE(systemWords(failure.error_code), u"") << "every system words a refused connect";
    EXPECT_EQ(failureCauseLine(failure),
              u"Failed to connect to Korvel!! 127.0.0.1: " + systemWords(failure.error_code));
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
    // Only this phrase is pinned, so the rest of the advice can be reworded.
    EXPECT_NE(failureAdvice(failure).find(u"access point"), std::u16string::npos);
    const std::u16string line = failureCauseLine(failure);
    const std::u16string words = systemWords(NetworkUnreachableError);
    // Where the system has no words, the colon goes too.
    EXPECT_EQ(line, u"Failed to connect to Korvel!! 192.168.4.1" + (words.empty() ? u"" : u": " + words));
    EXPECT_NE(line.back(), u'\n');
}

}  // namespace
