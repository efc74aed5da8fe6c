#include "devicelink/formrequest.h"

#include <array>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace {

// The headers between Host and Content-Length, the same for every request.
constexpr std::string_view FixedHeaderLines =
    "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:109.0) Gecko/20100101 Firefox/110.0\r\n"
    "Accept: */*\r\n"
    "Accept-Language: en-US,en;q=0.5\r\n"
    "Accept-Charset: utf-8\r\n"
    "Accept-Encoding: gzip, deflate, identity\r\n"
    "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\r\n"
    "X-Requested-With: XMLHttpRequest\r\n";

constexpr bool isUnreserved(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

// What one byte becomes: itself, or "%" and two upper-case hex digits. Held
// in four bytes, so that one fixed-size copy writes either form. Looking a
// byte up costs the same whatever the text: no jump depends on the byte, so
// none is mispredicted on mixed text.
struct EncodedByte {
    std::array<char, 4> text{};
    std::size_t size = 0;
};

constexpr std::array<EncodedByte, 256> EncodedBytes = [] {
    constexpr std::string_view HexDigits = "0123456789ABCDEF";
    std::array<EncodedByte, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        if (isUnreserved(static_cast<unsigned char>(byte))) {
            table[byte] = {{static_cast<char>(byte)}, 1};
        } else {
            table[byte] = {{'%', HexDigits[byte >> 4], HexDigits[byte & 0x0F]}, 3};
        }
    }
    return table;
}();

// Writing an encoded byte may touch this many bytes beyond its end.
constexpr std::size_t WriteSlack = 3;

// The length of `bytes` once percent-encoded.
std::size_t encodedSize(std::string_view bytes)
{
    std::size_t size = 0;
    for (const char ch : bytes) {
        size += EncodedBytes[static_cast<unsigned char>(ch)].size;
    }
    return size;
}

// Writes `bytes` percent-encoded at `out`, which has room for their encoded
// size plus WriteSlack; returns the end of what was written.
char* writePercentEncoded(char* out, std::string_view bytes)
{
    for (const char ch : bytes) {
        const EncodedByte& encoded = EncodedBytes[static_cast<unsigned char>(ch)];
        std::memcpy(out, encoded.text.data(), encoded.text.size());
        out += encoded.size;
    }
    return out;
}

std::size_t formBodySize(const std::vector<FormField>& vPostReqs)
{
    if (vPostReqs.empty()) {
        return 0;
    }
    std::size_t size = 2 * vPostReqs.size() - 1;  // an "=" in every field, an "&" between two
    for (const FormField& field : vPostReqs) {
        size += encodedSize(field.key) + encodedSize(field.value);
    }
    return size;
}

// Writes the body at `out`, which has room for formBodySize plus WriteSlack.
char* writeFormBody(char* out, const std::vector<FormField>& vPostReqs)
{
    for (std::size_t i = 0; i < vPostReqs.size(); ++i) {
        if (i > 0) {
            *out++ = '&';
        }
        out = writePercentEncoded(out, vPostReqs[i].key);
        *out++ = '=';
        out = writePercentEncoded(out, vPostReqs[i].value);
    }
    return out;
}

// Grows `out` by `size` bytes and fills them with the form body.
void appendFormBody(std::string& out, const std::vector<FormField>& vPostReqs, std::size_t size)
{
    const std::size_t start = out.size();
    out.resize(start + size + WriteSlack);
    writeFormBody(out.data() + start, vPostReqs);
    out.resize(start + size);
}

// Joins the pieces into one buffer sized once up front, with `room` to spare
// for what the caller appends next.
std::string concatenate(std::initializer_list<std::string_view> pieces, std::size_t room)
{
    std::size_t total = room;
    for (const std::string_view piece : pieces) {
        total += piece.size();
    }
    std::string out;
    out.reserve(total);
    for (const std::string_view piece : pieces) {
        out.append(piece);
    }
    return out;
}

}  // namespace

std::string buildFormBody(const std::vector<FormField>& vPostReqs)
{
    std::string body;
    appendFormBody(body, vPostReqs, formBodySize(vPostReqs));
    return body;
}

std::string buildPostRequest(const std::string& Host, const std::string& Path, const std::vector<FormField>& vPostReqs)
{
    // The body is sized before it is written, so it goes straight into the
    // request after the header that announces its length.
    const std::size_t bodySize = formBodySize(vPostReqs);
    const std::string contentLength = std::to_string(bodySize);
    // No CR LF follows the body: a server that counts body bytes would take
    // extra bytes for the start of a second request.
    // clang-format off: one header line per source line
    std::string request = concatenate(
        {
            "POST ",
            Path,
            " HTTP/1.1\r\n",
            "Host: ",
            Host,
            "\r\n",
            FixedHeaderLines,
            "Content-Length: ",
            contentLength,
            "\r\n",
            "Origin: http://",
            Host,
            "\r\n",
            "Connection: keep-alive\r\n",
            "Referer: http://",
            Host,
            "\r\n",
            "\r\n",
        },
        bodySize + WriteSlack);
    // clang-format on
    appendFormBody(request, vPostReqs, bodySize);
    return request;
}
