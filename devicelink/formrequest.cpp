#include "devicelink/formrequest.h"

#include <array>
#include <cstring>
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
// none is mispredicted on mixed text. A loop that tests each byte and appends
// it is no faster than QUrl::toPercentEncoding: two to five times slower than
// this (korvel-bench compose).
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

}  // namespace

std::string buildFormBody(const std::vector<FormField>& vPostReqs)
{
    const std::size_t size = formBodySize(vPostReqs);
    std::string body(size + WriteSlack, '\0');
    char* out = body.data();
    for (std::size_t i = 0; i < vPostReqs.size(); ++i) {
        if (i > 0) {
            *out++ = '&';
        }
        out = writePercentEncoded(out, vPostReqs[i].key);
        *out++ = '=';
        out = writePercentEncoded(out, vPostReqs[i].value);
    }
    body.resize(size);
    return body;
}

std::string buildPostRequest(const std::string& Host, const std::string& Path, const std::vector<FormField>& vPostReqs)
{
    const std::string body = buildFormBody(vPostReqs);
    std::string request;
    request.append("POST ").append(Path).append(" HTTP/1.1\r\n");
    request.append("Host: ").append(Host).append("\r\n");
    request.append(FixedHeaderLines);
    request.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
    request.append("Origin: http://").append(Host).append("\r\n");
    request.append("Connection: keep-alive\r\n");
    request.append("Referer: http://").append(Host).append("\r\n");
    request.append("\r\n");
    // No CR LF follows the body: a server that counts body bytes would take
    // extra bytes for the start of a second request.
    request.append(body);
    return request;
}
