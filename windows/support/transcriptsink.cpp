#include "transcriptsink.h"

#include "systemerror.h"
#include "textconv.h"

namespace wintest {

namespace {

const char* colorName(COLORBOX color)
{
    switch (color) {
    case BLACK: return "BLACK";
    case BLUE: return "BLUE";
    case RED: return "RED";
    case GREEN: return "GREEN";
    }
    return "unnamed colour";
}

}  // namespace

void PrintTo(const LogLine& line, std::ostream* out)
{
    std::string bytes;
    str16_to_str8(line.text, bytes);
    std::string shown;
    for (const char c : bytes) {
        shown += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    *out << '"' << shown << "\" in " << colorName(line.color);
}

void TranscriptSink::statusLine(std::u16string_view text, COLORBOX color)
{
    lines_.push_back({std::u16string(text), color});
}

void TranscriptSink::systemErrorLine(int error_code)
{
    errorCodes_.push_back(error_code);
    const char* text = fetchSystemErrorText(error_code);
    if (error_code == 0 || text[0] == '\0') {
        return;
    }
    std::u16string line;
    str8_to_str16(line, text);
    lines_.push_back({std::move(line), RED});
}

}  // namespace wintest
