/*
 * Converts text both ways between UTF-16 strings and byte strings, and the two directions are not
 * symmetric. Going out, surrogates are paired here and written as UTF-8 one code point at a time,
 * whatever the locale; coming in, the bytes go to the locale decoder, so a round trip keeps
 * non-ASCII text only where that locale reads UTF-8.
 */
#include "text/textconv.h"

#include <climits>
#include <stdexcept>

#include "text/platform/localetext.h"

namespace {

constexpr char32_t ReplacementCharacter = 0xFFFD;

bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

void appendUtf8(std::string& out, char32_t cp)
{
    auto byte = [&out](char32_t value) { out.push_back(static_cast<char>(value)); };
    if (cp < 0x80) {
        byte(cp);
    } else if (cp < 0x800) {
        // The lead byte carries the top bits and each following byte six more: U+00E9 becomes 0xC3
        // 0xA9.
        byte(0xC0 | (cp >> 6));
        byte(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        byte(0xE0 | (cp >> 12));
        byte(0x80 | ((cp >> 6) & 0x3F));
        byte(0x80 | (cp & 0x3F));
    } else {
        byte(0xF0 | (cp >> 18));
        byte(0x80 | ((cp >> 12) & 0x3F));
        byte(0x80 | ((cp >> 6) & 0x3F));
        byte(0x80 | (cp & 0x3F));
    }
}

}  // namespace

void str16_to_str8(std::u16string_view str_in, std::string& outfile)
{
    outfile.clear();
    outfile.reserve(str_in.size());
    for (std::size_t i = 0; i < str_in.size(); ++i) {
        const char16_t unit = str_in[i];
        if (isHighSurrogate(unit) && i + 1 < str_in.size() && isLowSurrogate(str_in[i + 1])) {
            const char32_t high = unit - 0xD800u;
            const char32_t low = str_in[++i] - 0xDC00u;
            // For 0xD83D 0xDE00, high is 0x3D and low is 0x200, which gives 0x10000 + 0xF400 +
            // 0x200 = U+1F600.
            appendUtf8(outfile, 0x10000 + (high << 10) + low);
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            appendUtf8(outfile, ReplacementCharacter);
        } else {
            appendUtf8(outfile, unit);
        }
    }
}

void str8_to_str16(std::u16string& outfile, std::string str_in)
{
    if (str_in.size() > static_cast<std::size_t>(INT_MAX)) {
        throw std::out_of_range("Size of string exceeds INT_MAX.");
    }
    // Decoding into a local leaves outfile untouched when either throw below is taken.
    std::u16string decoded;
    if (!str_in.empty() && !localetext::decodeLocaleBytes(str_in, decoded)) {
        throw std::invalid_argument(
            "Conversion from MultiByte to WideChar failed.  "
            "Please check the content of the string and/or locale settings.");
    }
    if (decoded.size() >= static_cast<std::size_t>(INT_MAX)) {
        throw std::out_of_range("Size of string exceeds INT_MAX.");
    }
    outfile = std::move(decoded);
}
