#include "bench/composebench.h"

#include <curl/curl.h>

#include <QByteArray>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "devicelink/devicetarget.h"
#include "devicelink/formrequest.h"

namespace bench {

namespace {

constexpr int Repetitions = 9;
constexpr int TurnsPerRepetition = 3;

// Each timed sample encodes about this many field bytes, so that a sample
// lasts milliseconds at every size and the clock's own cost vanishes.
constexpr std::size_t BytesPerSample = 2u << 20;

// Small inputs are drawn from a pool of distinct ones at least this large, so
// that the branch predictor cannot learn one input by heart and flatter the
// small sizes.
constexpr std::size_t PoolBytes = 1u << 20;

struct FieldSize {
    std::size_t bytes;
    const char* label;
};

// 32 and 63 bytes are the longest network name and passphrase there are.
constexpr FieldSize FieldSizes[] = {
    {32, "32 B"}, {63, "63 B"}, {1u << 10, "1 KiB"}, {64u << 10, "64 KiB"}, {1u << 20, "1 MiB"},
};

// The bytes a field is made of, drawn evenly from `alphabet` with a fixed seed
// so that every run encodes the same bytes.
struct Content {
    const char* name;
    std::string_view alphabet;
};

// Nothing to percent-encode: what most network names and passphrases are made of.
constexpr Content LettersAndDigits{"letters and digits",
                                   "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"};
// All of printable ASCII, as a password generator makes it: 29 of the 95
// characters are outside the unreserved set and go out as three bytes each.
constexpr Content PrintableAscii{"printable ASCII",
                                 " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
                                 "abcdefghijklmnopqrstuvwxyz{|}~"};

std::string randomText(std::string_view alphabet, std::size_t size, std::uint32_t& seed)
{
    std::string text(size, '\0');
    for (char& ch : text) {
        seed = seed * 1664525u + 1013904223u;  // a linear congruential step
        ch = alphabet[(seed >> 8) % alphabet.size()];
    }
    return text;
}

using Fields = std::vector<FormField>;

std::size_t fieldBytes(const Fields& fields)
{
    std::size_t total = 0;
    for (const FormField& field : fields) {
        total += field.key.size() + field.value.size();
    }
    return total;
}

std::vector<Fields> inputPool(const Content& content, std::size_t fieldSize)
{
    std::uint32_t seed = 1;
    std::vector<Fields> pool(std::max<std::size_t>(1, PoolBytes / fieldSize));
    for (Fields& fields : pool) {
        fields = {{"ssid", randomText(content.alphabet, fieldSize, seed)},
                  {"password", randomText(content.alphabet, fieldSize, seed)}};
    }
    return pool;
}

// --- The contenders --------------------------------------------------------------------------

std::string formBody(const Fields& fields)
{
    return buildFormBody(fields);
}

std::string postRequest(const Fields& fields)
{
    return buildPostRequest(std::string(DeviceAddress), std::string(UploadPath), fields);
}

QByteArray viewOf(const std::string& bytes)
{
    return QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The same body as Qt code would build it. The fields are handed over without
// a copy, as fromRawData views.
QByteArray qtFormBody(const Fields& fields)
{
    QByteArray body;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            body += '&';
        }
        body += QUrl::toPercentEncoding(viewOf(fields[i].key));
        body += '=';
        body += QUrl::toPercentEncoding(viewOf(fields[i].value));
    }
    return body;
}

struct CurlFree {
    void operator()(char* text) const { curl_free(text); }
};

void appendCurlEscaped(std::string& out, CURL* curl, const std::string& bytes)
{
    const std::unique_ptr<char, CurlFree> escaped(curl_easy_escape(curl, bytes.data(), static_cast<int>(bytes.size())));
    if (!escaped) {
        throw std::runtime_error("curl_easy_escape failed");
    }
    out.append(escaped.get());
}

// The same body as libcurl code would build it.
std::string curlFormBody(CURL* curl, const Fields& fields)
{
    std::string body;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            body += '&';
        }
        appendCurlEscaped(body, curl, fields[i].key);
        body += '=';
        appendCurlEscaped(body, curl, fields[i].value);
    }
    return body;
}

// The floor: the field bytes copied, in order, into one fresh buffer.
std::string plainCopy(const Fields& fields)
{
    std::string out;
    out.reserve(fieldBytes(fields));
    for (const FormField& field : fields) {
        out.append(field.key).append(field.value);
    }
    return out;
}

struct CurlHandle {
    CurlHandle() : handle(curl_easy_init())
    {
        if (handle == nullptr) {
            throw std::runtime_error("curl_easy_init failed");
        }
    }
    ~CurlHandle() { curl_easy_cleanup(handle); }
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;

    CURL* handle;
};

// A peer that encodes differently would make its figure meaningless.
void checkPeersAgree(CURL* curl, const Fields& fields)
{
    const std::string body = buildFormBody(fields);
    if (qtFormBody(fields).toStdString() != body || curlFormBody(curl, fields) != body) {
        throw std::runtime_error("a peer encodes the form body differently from buildFormBody");
    }
}

// Runs `work` over the pool, round and round, for about BytesPerSample field bytes.
template <typename Work>
Measure perFieldByte(const std::vector<Fields>& pool, Work work)
{
    return [&pool, work] {
        const std::size_t inputBytes = fieldBytes(pool.front());
        const std::size_t iterations = std::max<std::size_t>(1, BytesPerSample / inputBytes);
        const auto start = Clock::now();
        for (std::size_t i = 0; i < iterations; ++i) {
            const auto result = work(pool[i % pool.size()]);
            keep(result);
        }
        return secondsSince(start) / static_cast<double>(iterations * inputBytes);
    };
}

std::string nanoseconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds * 1e9);
    return text;
}

std::vector<Figure> measureSize(CURL* curl, const Content& content, const FieldSize& size)
{
    const std::vector<Fields> pool = inputPool(content, size.bytes);
    checkPeersAgree(curl, pool.front());
    enum {
        Body,
        Request,
        QtPeer,
        CurlPeer,
        Copy
    };
    const std::vector<std::vector<double>> times =
        inTurns(Repetitions, TurnsPerRepetition,
                {perFieldByte(pool, formBody), perFieldByte(pool, postRequest), perFieldByte(pool, qtFormBody),
                 perFieldByte(pool, [curl](const Fields& fields) { return curlFormBody(curl, fields); }),
                 perFieldByte(pool, plainCopy)});

    const std::string name = std::string("encode, ") + content.name + ", " + size.label + ": ";
    std::vector<Figure> figures{
        {name + "buildFormBody / QUrl::toPercentEncoding", ratios(times[Body], times[QtPeer]), below(1.0), {}},
        {name + "buildFormBody / curl_easy_escape", ratios(times[Body], times[CurlPeer]), below(1.0), {}},
        {name + "buildFormBody / plain copy", ratios(times[Body], times[Copy]), {}, {}},
        {name + "buildPostRequest / plain copy", ratios(times[Request], times[Copy]), {}, {}},
    };
    auto median = [&](int which) { return nanoseconds(summarise(times[static_cast<std::size_t>(which)]).median); };
    figures.back().detail = "ns per field byte: buildFormBody " + median(Body) + ", buildPostRequest " +
                            median(Request) + ", QUrl " + median(QtPeer) + ", curl " + median(CurlPeer) +
                            ", plain copy " + median(Copy);
    return figures;
}

}  // namespace

std::vector<Figure> measureComposition()
{
    CurlHandle curl;
    std::vector<Figure> figures;
    for (const Content& content : {LettersAndDigits, PrintableAscii}) {
        for (const FieldSize& size : FieldSizes) {
            for (Figure& figure : measureSize(curl.handle, content, size)) {
                figures.push_back(std::move(figure));
            }
        }
    }
    return figures;
}

}  // namespace bench
