/*
 * Turns UTF-8 text from the user into the bytes to send, and strips line ends. The text is first
 * decoded strictly to UTF-16 and then passed through str16_to_str8, so input that is not valid
 * UTF-8 gives no result instead of altered bytes.
 */
#include "cli/typedtext.h"

#include "text/textconv.h"

namespace {

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF),
// appended as UTF-16 code units.
bool decodeUtf8(std::string_view bytes, std::u16string& out)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        char32_t cp = 0;
        // The smallest value that needs this length. The bytes C0 AF decode to 0x2F, which is
        // below 0x80, so this overlong form is refused.
        char32_t least = 0;
        if (lead < 0x80) {
            length = 1;
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            cp = lead & 0x1Fu;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            cp = lead & 0x0Fu;
            least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            cp = lead & 0x07u;
            least = 0x10000;
        } else {
            return false;
        }
        if (i + length > bytes.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if (!isContinuation(next)) {
                return false;
            }
            cp = (cp << 6) | (next & 0x3Fu);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        if (cp >= 0x10000) {
            // Splits the value into a surrogate pair: U+1F511 less 0x10000 is 0xF511, whose upper
            // bits 0x3D give D83D and whose lower ten bits 0x111 give DD11.
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += length;
    }
    return true;
}

}  // namespace

std::optional<std::string> windowBytesOf(std::string_view utf8)
{
    std::u16string text;
    if (!decodeUtf8(utf8, text)) {
        return std::nullopt;
    }
    std::string bytes;
    str16_to_str8(text, bytes);
    return bytes;
}

std::string withoutLineEnd(std::string line)
{
    // A "\r" is looked at only after a "\n" was removed, so "secret\r" stays whole, and "a\n\n"
    // loses just one line end.
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
    }
    return line;
}
