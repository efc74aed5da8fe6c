// The request composer under random fields: whatever the keys and values, the
// request parses with a real HTTP parser as one POST of the path with the
// twelve headers in order, Content-Length equal to the body and nothing after
// it, and the body form-decodes back to exactly the fields given.
//
// Input layout, simple enough to write seeds by hand:
//   4 bytes        the host, as the dotted octets a.b.c.d
//   1 byte n, then n bytes   the path after its "/", each byte mapped into
//                  the characters a path may hold (those bytes stay as they are)
//   then fields, until the input ends:
//     1 byte k, then k bytes   key
//     2 bytes m (little-endian), then m bytes   value
// A field cut short by the end of the input keeps what there was; an input
// with no field bytes at all gives one field with empty key and value.

#include <http_parser.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "devicelink/formrequest.h"
#include "fuzz/fuzzcheck.h"

namespace {

class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : data_(data), left_(size) {}

    bool empty() const { return left_ == 0; }

    std::size_t number(std::size_t bytes)
    {
        std::size_t value = 0;
        for (std::size_t i = 0; i < bytes && left_ > 0; ++i) {
            value |= static_cast<std::size_t>(take()) << (8 * i);
        }
        return value;
    }

    std::string text(std::size_t length)
    {
        std::string out;
        while (out.size() < length && left_ > 0) {
            out.push_back(static_cast<char>(take()));
        }
        return out;
    }

private:
    std::uint8_t take()
    {
        --left_;
        return *data_++;
    }

    const std::uint8_t* data_;
    std::size_t left_;
};

constexpr std::string_view PathCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*+,;=:@/";

std::string pathFrom(std::string raw)
{
    for (char& ch : raw) {
        if (PathCharacters.find(ch) == std::string_view::npos) {
            ch = PathCharacters[static_cast<unsigned char>(ch) % PathCharacters.size()];
        }
    }
    return "/" + raw;
}

struct Composition {
    std::string host;
    std::string path;
    std::vector<FormField> fields;
};

Composition compositionFrom(const std::uint8_t* data, std::size_t size)
{
    InputReader input(data, size);
    Composition c;
    for (int octet = 0; octet < 4; ++octet) {
        c.host += (octet > 0 ? "." : "") + std::to_string(input.number(1));
    }
    c.path = pathFrom(input.text(input.number(1)));
    while (!input.empty()) {
        FormField field;
        field.key = input.text(input.number(1));
        field.value = input.text(input.number(2));
        c.fields.push_back(std::move(field));
    }
    if (c.fields.empty()) {
        c.fields.push_back({});
    }
    return c;
}

// --- What the HTTP parser saw ---------------------------------------------------------------------

struct Header {
    std::string name;
    std::string value;
};

struct ParsedRequest {
    std::string url;
    std::vector<Header> headers;
    bool inValue = false;
    std::string body;
    const char* bodyEnd = nullptr;
    int messagesBegun = 0;
    int messagesComplete = 0;
};

ParsedRequest& seen(http_parser* parser)
{
    return *static_cast<ParsedRequest*>(parser->data);
}

int onMessageBegin(http_parser* parser)
{
    ++seen(parser).messagesBegun;
    return 0;
}

int onUrl(http_parser* parser, const char* at, std::size_t length)
{
    seen(parser).url.append(at, length);
    return 0;
}

// Field and value may each come in several pieces; a field piece after a
// value starts the next header.
int onHeaderField(http_parser* parser, const char* at, std::size_t length)
{
    ParsedRequest& request = seen(parser);
    if (request.headers.empty() || request.inValue) {
        request.headers.push_back({});
        request.inValue = false;
    }
    request.headers.back().name.append(at, length);
    return 0;
}

int onHeaderValue(http_parser* parser, const char* at, std::size_t length)
{
    ParsedRequest& request = seen(parser);
    request.inValue = true;
    request.headers.back().value.append(at, length);
    return 0;
}

int onBody(http_parser* parser, const char* at, std::size_t length)
{
    seen(parser).body.append(at, length);
    seen(parser).bodyEnd = at + length;
    return 0;
}

int onMessageComplete(http_parser* parser)
{
    ++seen(parser).messagesComplete;
    return 0;
}

ParsedRequest parse(const std::string& request)
{
    http_parser_settings settings;
    http_parser_settings_init(&settings);
    settings.on_message_begin = onMessageBegin;
    settings.on_url = onUrl;
    settings.on_header_field = onHeaderField;
    settings.on_header_value = onHeaderValue;
    settings.on_body = onBody;
    settings.on_message_complete = onMessageComplete;

    ParsedRequest parsed;
    http_parser parser;
    http_parser_init(&parser, HTTP_REQUEST);
    parser.data = &parsed;
    const std::size_t consumed = http_parser_execute(&parser, &settings, request.data(), request.size());
    require(HTTP_PARSER_ERRNO(&parser) == HPE_OK, "the request parses without error");
    require(consumed == request.size(), "the parser takes every byte of the request");
    require(parser.method == HTTP_POST, "the method is POST");
    require(parser.http_major == 1 && parser.http_minor == 1, "the version is HTTP/1.1");
    return parsed;
}

// --- Form decoding ---------------------------------------------------------------------------------

int hexValue(char ch)
{
    if (ch >= '0' && ch <= '9') {
        return ch - '0';
    }
    if (ch >= 'A' && ch <= 'F') {
        return ch - 'A' + 10;
    }
    if (ch >= 'a' && ch <= 'f') {
        return ch - 'a' + 10;
    }
    return -1;
}

// application/x-www-form-urlencoded decoding of one name or value.
std::string formDecode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%') {
            require(i + 2 < text.size(), "a % in the body is followed by two hex digits");
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            require(high >= 0 && low >= 0, "a % in the body is followed by two hex digits");
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::vector<FormField> formFields(std::string_view body)
{
    std::vector<FormField> fields;
    for (;;) {
        const std::size_t amp = body.find('&');
        const std::string_view pair = body.substr(0, amp);
        const std::size_t eq = pair.find('=');
        require(eq != std::string_view::npos, "every field of the body has an =");
        fields.push_back({formDecode(pair.substr(0, eq)), formDecode(pair.substr(eq + 1))});
        if (amp == std::string_view::npos) {
            return fields;
        }
        body.remove_prefix(amp + 1);
    }
}

// --- The properties --------------------------------------------------------------------------------

void checkHeaders(const ParsedRequest& parsed, const Composition& c)
{
    const std::string origin = "http://" + c.host;
    const std::vector<Header> expected{
        {"Host", c.host},
        {"User-Agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:109.0) Gecko/20100101 Firefox/110.0"},
        {"Accept", "*/*"},
        {"Accept-Language", "en-US,en;q=0.5"},
        {"Accept-Charset", "utf-8"},
        {"Accept-Encoding", "gzip, deflate, identity"},
        {"Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"},
        {"X-Requested-With", "XMLHttpRequest"},
        {"Content-Length", std::to_string(parsed.body.size())},
        {"Origin", origin},
        {"Connection", "keep-alive"},
        {"Referer", origin},
    };
    require(parsed.headers.size() == expected.size(), "the request has exactly twelve headers");
    for (std::size_t i = 0; i < expected.size(); ++i) {
        require(parsed.headers[i].name == expected[i].name, "the headers have their names, in order");
        require(parsed.headers[i].value == expected[i].value, "every header has its value");
    }
}

void checkRequest(const Composition& c)
{
    const std::string request = buildPostRequest(c.host, c.path, c.fields);
    const ParsedRequest parsed = parse(request);
    require(parsed.messagesBegun == 1 && parsed.messagesComplete == 1, "the bytes hold exactly one request");
    require(parsed.url == c.path, "the request is for the path");
    checkHeaders(parsed, c);
    // Every field gives at least its "=", so the body is never empty.
    require(parsed.bodyEnd == request.data() + request.size(), "not one byte follows the body");
    require(parsed.body == buildFormBody(c.fields), "the body is the form body");

    const std::vector<FormField> decoded = formFields(parsed.body);
    require(decoded.size() == c.fields.size(), "the body holds as many fields as were given");
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        require(decoded[i].key == c.fields[i].key, "every key decodes back to the key given");
        require(decoded[i].value == c.fields[i].value, "every value decodes back to the value given");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    checkRequest(compositionFrom(data, size));
    return 0;
}
