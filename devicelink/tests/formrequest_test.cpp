/*
 * Pins down the exact bytes of the form upload request that buildPostRequest assembles and of the
 * body that buildFormBody encodes, without opening a socket. One request is spelled out in full
 * and measured line by line. Table tests then vary host, path and fields, and predict the total
 * size from a formula that agrees with that example, so changing a fixed header means updating the
 * literal text, the line lengths and the formula together. Small helpers cut the finished text
 * apart again, so the announced length is compared with the body actually present.
 */
#include "devicelink/formrequest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devicelink/devicetarget.h"

namespace {

const std::string Host(DeviceAddress);
const std::string Path(UploadPath);

std::string repeated(const std::string& piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

std::size_t decimalDigits(std::size_t value)
{
    return std::to_string(value).size();
}

// The value of the Content-Length header as sent.
std::string contentLengthOf(const std::string& request)
{
    // The leading line break ties the match to the start of a header line. The header must be
    // present, because the result of find is used unchecked.
    const std::string name = "\r\nContent-Length: ";
    const std::size_t start = request.find(name) + name.size();
    return request.substr(start, request.find("\r\n", start) - start);
}

// Each piece keeps its own \r\n, so the piece sizes add up to the size of the request. What
// follows the last line break becomes the final piece, which is the body, or an empty string when
// there is none.
std::vector<std::string> linesOf(const std::string& request)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = request.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(request.substr(start, end + 2 - start));
    }
    lines.push_back(request.substr(start));
    return lines;
}

TEST(FormRequest, WorkedExampleIsExactlyTheseBytes)
{
    const std::vector<FormField> fields{{"ssid", "HomeNet"}, {"password", ""}};

    const std::string request = buildPostRequest(Host, Path, fields);

    EXPECT_EQ(request,
              "POST /wifiupdate HTTP/1.1\r\n"
              "Host: 192.168.4.1\r\n"
              "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:109.0) Gecko/20100101 Firefox/110.0\r\n"
              "Accept: */*\r\n"
              "Accept-Language: en-US,en;q=0.5\r\n"
              "Accept-Charset: utf-8\r\n"
              "Accept-Encoding: gzip, deflate, identity\r\n"
              "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\r\n"
              "X-Requested-With: XMLHttpRequest\r\n"
              "Content-Length: 22\r\n"
              "Origin: http://192.168.4.1\r\n"
              "Connection: keep-alive\r\n"
              "Referer: http://192.168.4.1\r\n"
              "\r\n"
              "ssid=HomeNet&password=");
    // The same total as the sum of the fifteen lengths in the next test, and the base that the
    // hundred-byte test adds to.
    EXPECT_EQ(request.size(), 474u);
    EXPECT_EQ(buildFormBody(fields), "ssid=HomeNet&password=");
}

TEST(FormRequest, WorkedExampleLinesHaveTheirLengths)
{
    const std::vector<std::size_t> lengths{27, 19, 94, 13, 33, 23, 42, 64, 34, 20, 28, 24, 29, 2, 22};

    const std::vector<std::string> lines =
        linesOf(buildPostRequest(Host, Path, {{"ssid", "HomeNet"}, {"password", ""}}));

    ASSERT_EQ(lines.size(), lengths.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].size(), lengths[i]) << "line " << i + 1 << ": " << lines[i];
    }
}

// The body is written out by hand rather than taken from buildFormBody, so the size formula does
// not depend on the encoder it helps to check.
struct LengthCase {
    std::string host;
    std::string path;
    std::vector<FormField> fields;
    std::string body;  // the form body as it must be sent
};

TEST(FormRequest, LengthIsFixedPartPlusPathHostsBodyAndDigits)
{
    // The runs of x sit on both sides of a digit change: 7 and 8 give bodies of 9 and 10 bytes, 97
    // and 98 give 99 and 100. The last row triples in size when encoded, so a length counted
    // before encoding would show up.
    const std::vector<LengthCase> cases{
        {"192.168.4.1", "/wifiupdate", {{"ssid", "HomeNet"}, {"password", ""}}, "ssid=HomeNet&password="},
        {"127.0.0.1", "/", {{"a", "b"}}, "a=b"},
        {"", "", {{"", ""}}, "="},
        {"10.0.0.1", "/wifiupdate", {{"ssid", "My Net"}, {"password", "p&ss"}}, "ssid=My%20Net&password=p%26ss"},
        {"1.2.3.4", "/x", {{"k", std::string(7, 'x')}}, "k=" + std::string(7, 'x')},
        {"1.2.3.4", "/x", {{"k", std::string(8, 'x')}}, "k=" + std::string(8, 'x')},
        {"1.2.3.4", "/x", {{"k", std::string(97, 'x')}}, "k=" + std::string(97, 'x')},
        {"1.2.3.4", "/x", {{"k", std::string(98, 'x')}}, "k=" + std::string(98, 'x')},
        {"1.2.3.4", "/a/long/path", {{"k", std::string(400, '&')}}, "k=" + repeated("%26", 400)},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE("body " + c.body.substr(0, 40));
        const std::string request = buildPostRequest(c.host, c.path, c.fields);

        EXPECT_EQ(buildFormBody(c.fields), c.body);
        // The host counts three times, for Host, Origin and Referer, and the length header grows
        // with its own digits. The worked example gives 406 + 11 + 3 * 11 + 22 + 2 = 474; the
        // all-empty row gives 406 + 0 + 0 + 1 + 1 = 408.
        EXPECT_EQ(request.size(),
                  406 + c.path.size() + 3 * c.host.size() + c.body.size() + decimalDigits(c.body.size()));
        EXPECT_EQ(contentLengthOf(request), std::to_string(c.body.size()));
        EXPECT_TRUE(request.ends_with("\r\n\r\n" + c.body)) << "nothing may follow the body";
    }
}

TEST(FormRequest, BodyShapes)
{
    struct Case {
        const char* what;
        std::vector<FormField> fields;
        std::string body;
    };
    // A separator stands between fields only, and "=" is written even when key and value are both
    // empty. Fields are neither merged nor dropped, so order and duplicates survive.
    const std::vector<Case> cases{
        {"one field has no separator", {{"ssid", "HomeNet"}}, "ssid=HomeNet"},
        {"empty value keeps key and =", {{"ssid", ""}}, "ssid="},
        {"empty key keeps = and value", {{"", "HomeNet"}}, "=HomeNet"},
        {"both empty, twice", {{"", ""}, {"", ""}}, "=&="},
        {"duplicate keys both sent in order", {{"ssid", "first"}, {"ssid", "second"}}, "ssid=first&ssid=second"},
        {"three fields", {{"a", "1"}, {"b", "2"}, {"c", "3"}}, "a=1&b=2&c=3"},
        {"no fields", {}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(buildFormBody(c.fields), c.body) << c.what;
    }
}

TEST(FormRequest, EmptyFieldListStillFramesTheRequest)
{
    const std::string request = buildPostRequest(Host, Path, {});

    EXPECT_EQ(contentLengthOf(request), "0");
    // With an empty body the request must still end in the blank line that closes the headers.
    EXPECT_TRUE(request.ends_with("\r\nReferer: http://192.168.4.1\r\n\r\n"));
}

struct EncodingCase {
    std::string raw;
    std::string encoded;
};

TEST(FormRequest, KeysAndValuesArePercentEncoded)
{
    // Only letters, digits and "-._~" pass through; every other byte becomes % and two uppercase
    // hex digits. A space is %20, not +, and UTF-8 text is encoded byte by byte. The row with a
    // NUL gives its length explicitly, since a plain literal would stop at "a".
    const std::vector<EncodingCase> cases{
        {"&", "%26"},
        {"=", "%3D"},
        {"+", "%2B"},
        {"%", "%25"},
        {" ", "%20"},
        {"\\", "%5C"},
        {"\r\n", "%0D%0A"},
        {"\x80\xFF", "%80%FF"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {std::string("a\0b", 3), "a%00b"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"/?#:@!$'()*,;[]\"<>", "%2F%3F%23%3A%40%21%24%27%28%29%2A%2C%3B%5B%5D%22%3C%3E"},
        {"100% sure & ok=yes", "100%25%20sure%20%26%20ok%3Dyes"},
    };
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(buildFormBody({{"k", c.raw}}), "k=" + c.encoded);
        EXPECT_EQ(buildFormBody({{c.raw, "v"}}), c.encoded + "=v");
        // The 2 stands for "k=". A raw "&" becomes "%26", so the announced length is 5, not 3.
        EXPECT_EQ(contentLengthOf(buildPostRequest(Host, Path, {{"k", c.raw}})), std::to_string(2 + c.encoded.size()));
    }
}

TEST(FormRequest, BodyOfHundredBytesGivesThreeDigitLength)
{
    // The 78 characters fill the empty password of the worked example: 22 + 78 = 100. The request
    // grows by those 78 bytes and by one more for the third digit of the length.
    const std::string request = buildPostRequest(Host, Path, {{"ssid", "HomeNet"}, {"password", std::string(78, 'p')}});

    EXPECT_EQ(contentLengthOf(request), "100");
    EXPECT_EQ(request.size(), 474u + 78u + 1u);
}

TEST(FormRequest, HostGoesIntoThreeHeadersUnchanged)
{
    // The space and the %41 would change if the host went through the encoding that form fields
    // get, or were decoded.
    const std::string host = "dev ice:8080/%41";

    const std::string request = buildPostRequest(host, Path, {{"ssid", "x"}});

    EXPECT_NE(request.find("\r\nHost: dev ice:8080/%41\r\n"), std::string::npos);
    EXPECT_NE(request.find("\r\nOrigin: http://dev ice:8080/%41\r\n"), std::string::npos);
    EXPECT_NE(request.find("\r\nReferer: http://dev ice:8080/%41\r\n\r\n"), std::string::npos);
    EXPECT_TRUE(request.starts_with("POST /wifiupdate HTTP/1.1\r\n"));
}

}  // namespace
