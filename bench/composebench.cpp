#include "bench/composebench.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "devicelink/devicetarget.h"
#include "devicelink/formrequest.h"

namespace bench {

namespace {

constexpr int Repetitions = 9;

// Each timed sample composes about this many input bytes, so that a sample
// lasts milliseconds at every size and the clock's own cost vanishes.
constexpr std::size_t BytesPerSample = 32u << 20;

// Small inputs are drawn from a pool of distinct ones at least this large, so
// that the branch predictor cannot learn one input by heart and flatter the
// small sizes.
constexpr std::size_t PoolBytes = 1u << 20;

// The bytes a field is made of, drawn evenly from `alphabet` with a fixed seed
// so that every run composes the same bytes.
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

struct Input {
    std::string host{DeviceAddress};
    std::string path{UploadPath};
    std::vector<FormField> fields;

    std::size_t bytes() const
    {
        std::size_t total = host.size() + path.size();
        for (const FormField& field : fields) {
            total += field.key.size() + field.value.size();
        }
        return total;
    }
};

std::vector<Input> inputPool(const Content& content, std::size_t fieldSize)
{
    std::uint32_t seed = 1;
    std::vector<Input> pool(std::max<std::size_t>(1, PoolBytes / fieldSize));
    for (Input& input : pool) {
        input.fields = {{"ssid", randomText(content.alphabet, fieldSize, seed)},
                        {"password", randomText(content.alphabet, fieldSize, seed)}};
    }
    return pool;
}

std::string compose(const Input& input)
{
    return buildPostRequest(input.host, input.path, input.fields);
}

// The floor: the same input bytes copied, in order, into one fresh buffer.
std::string plainCopy(const Input& input)
{
    std::string out;
    out.reserve(input.bytes());
    out.append(input.host).append(input.path);
    for (const FormField& field : input.fields) {
        out.append(field.key).append(field.value);
    }
    return out;
}

// Runs `work` over the pool, round and round, for about BytesPerSample input bytes.
template <typename Work>
double secondsPerByte(const std::vector<Input>& pool, Work work)
{
    const std::size_t inputBytes = pool.front().bytes();
    const std::size_t iterations = std::max<std::size_t>(1, BytesPerSample / inputBytes);
    const auto start = Clock::now();
    for (std::size_t i = 0; i < iterations; ++i) {
        const std::string result = work(pool[i % pool.size()]);
        keep(result);
    }
    return secondsSince(start) / static_cast<double>(iterations * inputBytes);
}

struct SizeResult {
    Figure figure;
    double secondsPerByte;
};

SizeResult measureSize(const Content& content, std::size_t fieldSize, const char* label)
{
    const std::vector<Input> pool = inputPool(content, fieldSize);
    const SideBySide times = sideBySide(
        Repetitions, 1, [&] { return secondsPerByte(pool, compose); }, [&] { return secondsPerByte(pool, plainCopy); });

    Figure figure{std::string("compose, ") + content.name + ", fields of " + label, times.ratios(), 4.0, {}};
    char detail[160];
    std::snprintf(detail, sizeof detail, "buildPostRequest %.3f ns per input byte, plain copy %.3f ns per byte",
                  summarise(times.subject).median * 1e9, summarise(times.floor).median * 1e9);
    figure.detail = detail;
    return {figure, summarise(times.subject).median};
}

// Linear composition spends the same time per input byte at every size.
Figure spreadAcross(const Content& content, const std::vector<SizeResult>& sizes)
{
    double fastest = sizes.front().secondsPerByte;
    double slowest = fastest;
    for (const SizeResult& size : sizes) {
        fastest = std::min(fastest, size.secondsPerByte);
        slowest = std::max(slowest, size.secondsPerByte);
    }
    Figure figure{std::string("compose, ") + content.name + ", spread across sizes", {slowest / fastest}, 1.25, {}};
    figure.detail = "slowest over fastest median time per input byte, 1 KiB to 1 MiB";
    return figure;
}

}  // namespace

std::vector<Figure> measureComposition()
{
    std::vector<Figure> figures;
    for (const Content& content : {LettersAndDigits, PrintableAscii}) {
        std::vector<SizeResult> sizes;
        sizes.push_back(measureSize(content, 1u << 10, "1 KiB"));
        sizes.push_back(measureSize(content, 64u << 10, "64 KiB"));
        sizes.push_back(measureSize(content, 1u << 20, "1 MiB"));
        for (const SizeResult& size : sizes) {
            figures.push_back(size.figure);
        }
        figures.push_back(spreadAcross(content, sizes));
    }
    return figures;
}

}  // namespace bench
