// The text conversions under any input, in the C.UTF-8 locale:
// - the input read as UTF-16LE code units: str16_to_str8 gives the very bytes
//   that glibc's iconv makes of the same text once every unpaired surrogate is
//   replaced by U+FFFD, and decoding those bytes again gives that text back;
// - the input read as bytes: str8_to_str16 never throws, gives at most one
//   code unit per byte, and agrees with iconv wherever iconv takes the bytes
//   as valid UTF-8. AddressSanitizer watches that nothing is read past the input.

#include <iconv.h>

#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "fuzz/fuzzcheck.h"
#include "text/textconv.h"

namespace {

bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

std::u16string unitsFrom(const std::uint8_t* data, std::size_t size)
{
    std::u16string units;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    return units;
}

// The text with every surrogate that is not half of a pair replaced by U+FFFD.
std::u16string withLoneSurrogatesReplaced(std::u16string units)
{
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (isHighSurrogate(units[i]) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
            ++i;
        } else if (isHighSurrogate(units[i]) || isLowSurrogate(units[i])) {
            units[i] = 0xFFFD;
        }
    }
    return units;
}

std::string littleEndianBytes(std::u16string_view units)
{
    std::string bytes;
    for (const char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// All of `in` converted by iconv; false when iconv refuses any of it.
bool iconvAll(const char* to, const char* from, std::string_view in, std::string& out)
{
    const iconv_t cd = iconv_open(to, from);
    require(cd != reinterpret_cast<iconv_t>(-1), "iconv knows UTF-8 and UTF-16LE");
    out.assign(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    const std::size_t result = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    out.resize(out.size() - dstLeft);
    return result != static_cast<std::size_t>(-1) && srcLeft == 0;
}

std::u16string unitsFromLittleEndian(std::string_view bytes)
{
    return unitsFrom(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void checkUtf16ToUtf8(const std::u16string& units)
{
    std::string encoded = "left over";
    str16_to_str8(units, encoded);

    const std::u16string text = withLoneSurrogatesReplaced(units);
    std::string reference;
    require(iconvAll("UTF-8", "UTF-16LE", littleEndianBytes(text), reference),
            "iconv encodes any text without lone surrogates");
    require(encoded == reference, "str16_to_str8 gives the bytes iconv gives");

    std::u16string decoded;
    str8_to_str16(decoded, encoded);
    require(decoded == text, "decoding the UTF-8 again gives the text back");
}

void checkBytesToUtf16(std::string_view bytes)
{
    std::u16string decoded = u"left over";
    try {
        str8_to_str16(decoded, std::string(bytes));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "str8_to_str16 threw: %s\n", error.what());
        require(false, "str8_to_str16 never throws on ordinary sizes");
    }
    require(decoded.size() <= bytes.size(), "str8_to_str16 gives at most one code unit per byte");

    std::string reference;
    if (iconvAll("UTF-16LE", "UTF-8", bytes, reference)) {
        require(decoded == unitsFromLittleEndian(reference), "valid UTF-8 decodes as iconv decodes it");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    require(std::setlocale(LC_ALL, "C.UTF-8") != nullptr, "the C.UTF-8 locale is there");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    checkUtf16ToUtf8(unitsFrom(data, size));
    checkBytesToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
