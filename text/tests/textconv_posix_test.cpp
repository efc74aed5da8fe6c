// The text helpers on POSIX: byte strings decode in the locale's character set (UTF-8 here), and
// the system's error text is strerror's.

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <ostream>
#include <string>

#include "text/systemerror.h"
#include "text/tests/textbytes.h"
#include "text/textconv.h"

namespace {

struct BytesToUtf16Case {
    const char* what;
    std::string bytes;
    std::u16string expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the row type.
void PrintTo(const BytesToUtf16Case& row, std::ostream* out)
{
    *out << row.what;
}

class Str8ToStr16 : public testing::TestWithParam<BytesToUtf16Case> {
protected:
    // In SetUp, not once per suite: a failed assertion there fails the test.
    void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr); }
};

TEST_P(Str8ToStr16, DecodesInTheLocaleCharacterSet)
{
    // Starts non-empty so that a conversion that appends, or leaves the output alone for empty
    // input, fails the comparison.
    std::u16string out = u"left over";
    str8_to_str16(out, GetParam().bytes);
    EXPECT_EQ(out, GetParam().expected) << GetParam().what;
}

// The zero-byte row passes its length, 4, because a plain literal would end at the zero. In the
// truncated row the decoder skips one byte per failure: E2 starts a sequence that never completes,
// then 82 stands alone as an invalid byte, which makes two U+FFFD rather than one.
INSTANTIATE_TEST_SUITE_P(
    Cases, Str8ToStr16,
    testing::Values(BytesToUtf16Case{"empty", "", u""}, BytesToUtf16Case{"version text", "v1.26", u"v1.26"},
                    BytesToUtf16Case{"device address", "192.168.4.1", u"192.168.4.1"},
                    BytesToUtf16Case{"zero byte inside, the rest converted too", std::string("a\0bc", 4),
                                     std::u16string(u"a\0bc", 4)},
                    BytesToUtf16Case{"UTF-8 e-acute", bytes({0xC3, 0xA9}), u"\u00E9"},
                    BytesToUtf16Case{"four-byte character", bytes({0xF0, 0x9F, 0x98, 0x80}), u"\U0001F600"},
                    BytesToUtf16Case{"invalid byte becomes U+FFFD", bytes({'a', 0xFF, 'b'}), u"a\uFFFDb"},
                    BytesToUtf16Case{"truncated sequence at the end", bytes({'a', 0xE2, 0x82}), u"a\uFFFD\uFFFD"}));

// Encoding gives UTF-8 whatever the locale, while decoding follows the locale, so the round trip
// holds only where the locale's set is UTF-8. The sample mixes characters of one, two, three and
// four bytes.
TEST(TextRoundTrip, Utf8OfWindowTextDecodesBackInAUtf8Locale)
{
    // A plain TEST gets no fixture SetUp, so it must choose the locale itself.
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    const std::u16string typed = u"Caf\u00E9 \\ \u20AC \U0001F600 {0} %s";
    std::string encoded;
    str16_to_str8(typed, encoded);
    std::u16string decoded;
    str8_to_str16(decoded, encoded);
    EXPECT_EQ(decoded, typed);
}

TEST(SystemErrorText, IsTheSystemsOwnTextAndTheNextCallOverwritesIt)
{
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    const char* first = fetchSystemErrorText(ECONNREFUSED);
    EXPECT_STREQ(first, std::strerror(ECONNREFUSED));
    const char* second = fetchSystemErrorText(ETIMEDOUT);
    EXPECT_EQ(first, second) << "both are the one program-wide buffer";
    // Reads through the older pointer on purpose: it now shows the second code's text, so a caller
    // that needs the first must copy it before fetching again.
    EXPECT_STREQ(first, std::strerror(ETIMEDOUT));
}

}  // namespace
