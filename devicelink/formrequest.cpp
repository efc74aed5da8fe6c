#include "formrequest.h"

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

bool isUnreserved(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

void appendPercentEncoded(std::string& out, std::string_view bytes)
{
    constexpr std::string_view HexDigits = "0123456789ABCDEF";
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        if (isUnreserved(byte)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(HexDigits[byte >> 4]);
            out.push_back(HexDigits[byte & 0x0F]);
        }
    }
}

// Joins the pieces into one buffer that is sized once up front.
std::string concatenate(std::initializer_list<std::string_view> pieces)
{
    std::size_t total = 0;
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
    for (const FormField& field : vPostReqs) {
        appendPercentEncoded(body, field.key);
        body.push_back('=');
        appendPercentEncoded(body, field.value);
        body.push_back('&');
    }
    if (!body.empty()) {
        body.pop_back();  // the "&" after the last field
    }
    return body;
}

std::string buildPostRequest(const std::string& Host, const std::string& Path,
                             const std::vector<FormField>& vPostReqs)
{
    const std::string body = buildFormBody(vPostReqs);
    const std::string contentLength = std::to_string(body.size());
    // No CR LF follows the body: a server that counts body bytes would take
    // extra bytes for the start of a second request.
    return concatenate({
        "POST ", Path, " HTTP/1.1\r\n",
        "Host: ", Host, "\r\n",
        FixedHeaderLines,
        "Content-Length: ", contentLength, "\r\n",
        "Origin: http://", Host, "\r\n",
        "Connection: keep-alive\r\n",
        "Referer: http://", Host, "\r\n",
        "\r\n",
        body,
    });
}
