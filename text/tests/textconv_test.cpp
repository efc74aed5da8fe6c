// The text helpers as every platform has them; the platform-named files hold what decodes in
// the platform's own character sets and what its own error texts are.

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>

#include "text/systemerror.h"
#include "text/tests/textbytes.h"
#include "text/textconv.h"

namespace {

struct Utf16ToBytesCase {
    const char* what;
    std::u16string text;
    std::string expected;
};

// Test names and failure messages show what a case is about, not its bytes.
void PrintTo(const Utf16ToBytesCase& row, std::ostream* out)
{
    *out << row.what;
}

class Str16ToStr8 : public testing::TestWithParam<Utf16ToBytesCase> {};

TEST_P(Str16ToStr8, EncodesEveryCharacterWholeAsUtf8)
{
    // Old content must be replaced, even by the row whose text is empty.
    std::string out = "left over from an earlier call";
    str16_to_str8(GetParam().text, out);
    EXPECT_EQ(out, GetParam().expected) << GetParam().what;
}

// U+015C and U+0100 have low bytes 5C and 00, so a conversion that dropped the high byte would
// give a backslash or a zero. The pair D83D DE00 must be joined before encoding: 0x10000 + (0x3D
// << 10) + 0x200 = 0x1F600, four bytes. A lone half becomes EF BF BD, the UTF-8 form of U+FFFD,
// and the x after it survives.
INSTANTIATE_TEST_SUITE_P(
    Cases, Str16ToStr8,
    testing::Values(Utf16ToBytesCase{"empty text empties the output", u"", ""},
                    Utf16ToBytesCase{"backslash stays a backslash", u"a\\b", "a\\b"},
                    Utf16ToBytesCase{"U+015C is S-circumflex, not a slash", u"\u015C", bytes({0xC5, 0x9C})},
                    Utf16ToBytesCase{"e-acute of Cafe", u"Caf\u00E9", bytes({'C', 'a', 'f', 0xC3, 0xA9})},
                    Utf16ToBytesCase{"euro sign", u"\u20AC", bytes({0xE2, 0x82, 0xAC})},
                    Utf16ToBytesCase{"U+0100", u"\u0100", bytes({0xC4, 0x80})},
                    Utf16ToBytesCase{"surrogate pair U+1F600", u"\U0001F600", bytes({0xF0, 0x9F, 0x98, 0x80})},
                    Utf16ToBytesCase{"unpaired high surrogate", std::u16string(1, char16_t(0xD83D)) + u"x",
                                     bytes({0xEF, 0xBF, 0xBD, 'x'})},
                    Utf16ToBytesCase{"unpaired low surrogate", std::u16string(1, char16_t(0xDE00)),
                                     bytes({0xEF, 0xBF, 0xBD})},
                    Utf16ToBytesCase{"zero stays one zero byte", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
                    Utf16ToBytesCase{"blanks and line breaks are kept", u" p w\r\n", " p w\r\n"}));

TEST(SystemErrorText, ZeroGivesTheFixedTextAndKeepsTheBuffer)
{
    const char* buffer = fetchSystemErrorText(ECONNREFUSED);
    // A copy, since `buffer` points at the shared storage and comparing it with itself later would
    // prove nothing.
    const std::string before = buffer;
    EXPECT_STREQ(fetchSystemErrorText(0), "Undefined System Error");
    EXPECT_EQ(std::string(buffer), before);
}

TEST(SystemErrorText, StatusLineOnlyForANonZeroCodeWithText)
{
    // The fetched text is not empty here, so it is the zero code that suppresses the line.
    EXPECT_EQ(systemErrorStatusLine(0, fetchSystemErrorText(0)), u"") << "no error, no line";
    // The text is passed in directly, which keeps this check independent of which codes the
    // platform has words for.
    EXPECT_EQ(systemErrorStatusLine(ECONNREFUSED, ""), u"") << "no text, no line";
    EXPECT_EQ(systemErrorStatusLine(ECONNREFUSED, "Connection refused\r\n"), u"Connection refused\r\n")
        << "the text as the system gives it, untrimmed";
}

TEST(SystemErrorText, LongTextIsCutAtTheLastWholeCharacterWithin255Bytes)
{
    // 127 two-byte characters fill 254 bytes; the 128th would straddle 255.
    std::string text;
    // Makes 400 bytes. The 128th character occupies indexes 254 and 255, so byte 255 is a
    // continuation byte and the cut steps back once.
    for (int i = 0; i < 200; ++i) {
        text += "\u00E9";
    }
    // Taken as a string at once, because the later stores in this test overwrite the buffer.
    const std::string stored = storeSystemErrorText(text);
    EXPECT_EQ(stored.size(), 254u);
    EXPECT_EQ(stored, text.substr(0, 254));

    // With single-byte characters nothing has to be stepped over, so all 255 bytes are used.
    const std::string ascii(300, 'x');
    EXPECT_EQ(std::string(storeSystemErrorText(ascii)), ascii.substr(0, 255));

    // The largest text that is stored whole: 255 bytes leave just the last of the 256 places for
    // the terminator. A limit one too small would show up here.
    const std::string exact(255, 'y');
    EXPECT_EQ(std::string(storeSystemErrorText(exact)), exact);
}

}  // namespace
