// Uploads to a real HTTP server that decodes the form as the device's web
// server would: what it decodes is what the user typed.

#include "devicelink/postwebpage.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/httpformdevice.h"
#include "tests/support/recordingsink.h"

namespace {

using testsupport::FormUpload;
using testsupport::HttpFormDevice;
using testsupport::RecordingStatusSink;

// The name labels the row in the test's name and in failure output; the two values are raw,
// exactly as they are passed to the upload.
struct Typed {
    const char* name;
    std::string ssid;
    std::string password;
};

// 2,000 characters cycling through every printable ASCII character.
std::string longPassword()
{
    std::string password;
    for (int i = 0; i < 2000; ++i) {
        // The remainder runs from 0 to 94, so the characters go from space (0x20) to ~ (0x7E) and
        // start again at i = 95. Each round therefore includes &, =, + and %.
        password.push_back(static_cast<char>(' ' + i % 95));
    }
    return password;
}

// GoogleTest finds this by argument type and prints the row's name; without it, a failure would
// show the bytes of the struct.
void PrintTo(const Typed& typed, std::ostream* out)
{
    *out << typed.name;
}

class HttpDeviceUpload : public ::testing::TestWithParam<Typed> {};

TEST_P(HttpDeviceUpload, DeviceDecodesExactlyWhatWasTyped)
{
    const Typed& typed = GetParam();
    HttpFormDevice device;
    RecordingStatusSink sink;

    // The result is true on failure, hence the name and the EXPECT_FALSE below.
    const bool failed = postWebPage("127.0.0.1", device.port(), "/wifiupdate",
                                    {{"ssid", typed.ssid}, {"password", typed.password}}, sink);

    EXPECT_FALSE(failed);
    // Waiting comes first because the server handles the upload on its own side of the connection.
    // The assertion must stop the test here, since front() on an empty list is undefined.
    ASSERT_TRUE(device.waitForUploads(1));
    const FormUpload upload = device.uploads().front();
    EXPECT_EQ(upload.ssid, typed.ssid);
    EXPECT_EQ(upload.password, typed.password);
    // Catches a delimiter that leaks out of a value. Sent raw, the FormDelimiters row would read
    // ssid=a&b=c&password=x=1&password=2, which is four fields instead of two.
    EXPECT_EQ(upload.fieldCount, 2u);
}

// The last argument names each test after its row instead of its index, so names must be unique
// and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(TrickyValues, HttpDeviceUpload,
                         ::testing::Values(Typed{"Plain", "HomeNet", "password123"},
                                           Typed{"FormDelimiters", "a&b=c", "x=1&password=2"},
                                           Typed{"PlusAndPercent", "1+1=2", "100%25 %zz %"},
                                           Typed{"Spaces", " leading and trailing ", "in  between"},
                                           Typed{"Backslash", "back\\slash", "a/b\\c"},
                                           Typed{"LineBreaks", "line\r\nbreak", "\n\r\t"},
                                           Typed{"QuotesAndBrackets", "\"quoted\" 'single'", "<>[]{}|^`#?;:@$,"},
                                           Typed{"Utf8Text", "Caf\u00e9 Wi-Fi \u00fcber",
                                                 "\u043f\u0430\u0440\u043e\u043b\u044c\u5bc6\u7801\U0001F511"},
                                           Typed{"BytesAbove0x7F", "\xE9t\xE9", "\x80\xFF"}, Typed{"Empty", "", ""},
                                           Typed{"LongPassword", "HomeNet", longPassword()}),
                         [](const ::testing::TestParamInfo<Typed>& row) { return std::string(row.param.name); });

}  // namespace
