#include "text/platform/localetext.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace localetext {

namespace {

constexpr char16_t ReplacementCharacter = 0xFFFD;

// iconv writes UTF-16 in the machine's byte order for "UTF-16LE" on the
// platforms we ship; the decoded units are read back in the same order.
class Utf16Decoder {
public:
    explicit Utf16Decoder(const char* charset) : cd_(iconv_open("UTF-16LE", charset)) {}
    ~Utf16Decoder()
    {
        if (valid()) {
            iconv_close(cd_);
        }
    }
    Utf16Decoder(const Utf16Decoder&) = delete;
    Utf16Decoder& operator=(const Utf16Decoder&) = delete;

    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Decodes everything; an undecodable byte becomes U+FFFD and is skipped.
    bool decode(std::string_view bytes, std::u16string& out)
    {
        std::vector<char> chunk(4096);
        char* in = const_cast<char*>(bytes.data());
        std::size_t inLeft = bytes.size();
        while (inLeft > 0) {
            char* dst = chunk.data();
            std::size_t dstLeft = chunk.size();
            const std::size_t rc = iconv(cd_, &in, &inLeft, &dst, &dstLeft);
            appendUnits(chunk.data(), static_cast<std::size_t>(dst - chunk.data()), out);
            if (rc != static_cast<std::size_t>(-1)) {
                continue;
            }
            if (errno == EILSEQ || errno == EINVAL) {
                out.push_back(ReplacementCharacter);
                ++in;
                --inLeft;
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            } else if (errno != E2BIG) {
                return false;
            }
        }
        return true;
    }

private:
    static void appendUnits(const char* data, std::size_t size, std::u16string& out)
    {
        for (std::size_t i = 0; i + 1 < size; i += 2) {
            const auto low = static_cast<unsigned char>(data[i]);
            const auto high = static_cast<unsigned char>(data[i + 1]);
            out.push_back(static_cast<char16_t>(low | (high << 8)));
        }
    }

    iconv_t cd_;
};

}  // namespace

bool decodeLocaleBytes(std::string_view bytes, std::u16string& out)
{
    out.clear();
    Utf16Decoder decoder(nl_langinfo(CODESET));
    return decoder.valid() && decoder.decode(bytes, out);
}

std::string systemErrorDescription(int error_code)
{
    // GNU strerror_r returns the text, which need not be in the buffer.
    char buffer[512];
    return strerror_r(error_code, buffer, sizeof buffer);
}

}  // namespace localetext
