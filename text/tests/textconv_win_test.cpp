// The text helpers on Windows: byte strings decode in the calling thread's ANSI code page, and
// the system's error text is FormatMessageA's, untrimmed.

#include <windows.h>
#include <winsock2.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "text/systemerror.h"
#include "text/tests/textbytes.h"
#include "text/textconv.h"

namespace {

constexpr LCID EnglishUs = 0x0409;  // ANSI code page 1252
constexpr LCID Russian = 0x0419;    // 1251
constexpr LCID Greek = 0x0408;      // 1253
constexpr LCID Japanese = 0x0411;   // 932, double-byte

std::u16string decodedIn(LCID locale, const std::string& text)
{
    EXPECT_TRUE(::SetThreadLocale(locale));
    std::u16string out = u"left over";
    str8_to_str16(out, text);
    return out;
}

// Every test leaves the thread's locale as it found it.
class ThreadCodePage : public testing::Test {
protected:
    void TearDown() override { ::SetThreadLocale(saved_); }

private:
    LCID saved_ = ::GetThreadLocale();
};

struct CodePageCase {
    const char* what;
    LCID locale;
    std::string bytes;
    std::u16string expected;
};

void PrintTo(const CodePageCase& row, std::ostream* out)
{
    *out << row.what;
}

class ThreadCodePageCases : public ThreadCodePage, public testing::WithParamInterface<CodePageCase> {};

TEST_P(ThreadCodePageCases, DecodesInTheThreadsAnsiCodePage)
{
    EXPECT_EQ(decodedIn(GetParam().locale, GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThreadCodePageCases,
    testing::Values(CodePageCase{"empty", EnglishUs, "", u""},
                    CodePageCase{"version text", EnglishUs, "v1.26", u"v1.26"},
                    CodePageCase{"device address", Japanese, "192.168.4.1", u"192.168.4.1"},
                    CodePageCase{"1252: euro sign and e-acute", EnglishUs, bytes({0x80, 0xE9}), u"\u20AC\u00E9"},
                    CodePageCase{"1251: the same byte is a Cyrillic letter", Russian, bytes({0xE9, 0xF2}),
                                 u"\u0439\u0442"},
                    CodePageCase{"1253: and a Greek one", Greek, bytes({0xE1, 0xE9}), u"\u03B1\u03B9"},
                    CodePageCase{"932: two bytes, one character", Japanese, bytes({0x82, 0xA0}), u"\u3042"},
                    CodePageCase{"932: a lead byte cut off gives the code page's substitute", Japanese,
                                 bytes({'a', 0x82}), u"a\u30FB"},
                    CodePageCase{"zero byte inside, the rest converted too", EnglishUs, std::string("a\0b\xE9", 4),
                                 std::u16string(u"a\0b\u00E9", 4)}));

TEST_F(ThreadCodePage, IsTheCallingThreadsNotTheProcesssOne)
{
    const std::string letter = bytes({0xE9});
    std::u16string onOtherThread;
    std::thread other([&] { onOtherThread = decodedIn(Greek, letter); });
    other.join();

    EXPECT_EQ(decodedIn(Russian, letter), u"\u0439");
    EXPECT_EQ(onOtherThread, u"\u03B9");
}

TEST(FormatMessageText, KeepsTheLineBreakTheSystemEndsItWith)
{
    // Codes the upload reports that every Windows, and Wine, has words for: a refused connect and
    // one of WSAStartup's failures.
    for (const int code : {WSAECONNREFUSED, WSAEFAULT}) {
        const std::string text = fetchSystemErrorText(code);

        EXPECT_GT(text.size(), 2u) << "no system text for " << code;
        EXPECT_TRUE(text.ends_with("\r\n")) << text;
        std::u16string shown;
        str8_to_str16(shown, text);
        EXPECT_TRUE(shown.ends_with(u"\r\n")) << "text for " << code << " lost its line break";
    }
}

TEST(FormatMessageText, RefusedAndTimedOutAreWordedApart)
{
    // Wine's message table lacks WSAETIMEDOUT (its text is empty there); Windows words it.
    EXPECT_NE(describeSystemError(WSAECONNREFUSED), describeSystemError(WSAETIMEDOUT));
}

TEST(FormatMessageText, CodeWithoutSystemTextGivesAnEmptyText)
{
    // The customer bit: the system's message table holds no such code.
    constexpr int ApplicationDefined = 0x2000ABCD;
    const char* kept = fetchSystemErrorText(WSAECONNREFUSED);

    const char* text = fetchSystemErrorText(ApplicationDefined);

    EXPECT_STREQ(text, "");
    EXPECT_EQ(text, kept) << "both are the one program-wide buffer";
}

TEST(FormatMessageText, NextCallOverwritesTheBuffer)
{
    const char* first = fetchSystemErrorText(WSAECONNREFUSED);
    const std::string refused = first;

    const char* second = fetchSystemErrorText(WSAECONNRESET);

    EXPECT_EQ(first, second);
    EXPECT_FALSE(std::string(second).empty());
    EXPECT_NE(std::string(second), refused);
}

}  // namespace
