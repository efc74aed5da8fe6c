/*
 * Turns error numbers into text, either as a separate string or through one static buffer that
 * each store overwrites. A non-zero code's description is cut to fit and copied there, and the
 * status line decodes such text to UTF-16. Nothing locks the buffer, so callers must order its use
 * between threads.
 */
#include "text/systemerror.h"

#include <algorithm>
#include <array>
#include <string>

#include "text/platform/localetext.h"
#include "text/textconv.h"

namespace {

// One buffer for the whole program, zero-filled at start.
std::array<char, SystemMessageBufferSize> message{};

bool isUtf8ContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Longest prefix of `text` that fits the buffer and does not end inside a
// multi-byte character.
std::size_t fittingLength(std::string_view text)
{
    constexpr std::size_t capacity = SystemMessageBufferSize - 1;
    if (text.size() <= capacity) {
        return text.size();
    }
    // `text[cut]` is the first byte left out. While it is a continuation byte, its character began
    // earlier and must go too: with 200 two-byte characters `text[255]` is a second byte, so the
    // cut moves to 254.
    std::size_t cut = capacity;
    while (cut > 0 && isUtf8ContinuationByte(text[cut])) {
        --cut;
    }
    return cut;
}

}  // namespace

const char* fetchSystemErrorText(int error_code)
{
    if (error_code == 0) {
        return UndefinedSystemError;
    }
    return storeSystemErrorText(localetext::systemErrorDescription(error_code));
}

std::string describeSystemError(int error_code)
{
    return localetext::systemErrorDescription(error_code);
}

const char* storeSystemErrorText(std::string_view text)
{
    const std::size_t length = fittingLength(text);
    std::copy_n(text.data(), length, message.data());
    message[length] = '\0';
    return message.data();
}

std::u16string systemErrorStatusLine(int error_code, const char* fetched)
{
    std::u16string line;
    // Code 0 comes with a fixed, non-empty text, so testing the text alone would still give a
    // line.
    if (error_code != 0 && fetched[0] != '\0') {
        str8_to_str16(line, fetched);
    }
    return line;
}
