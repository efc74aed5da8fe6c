/*
 * Collects status lines and error codes in call order for tests to compare, and prints a line
 * readably when a comparison fails.
 */
#include "windows/support/transcriptsink.h"

#include "tests/support/recordingsink.h"
#include "text/systemerror.h"
#include "text/textconv.h"

namespace wintest {

void PrintTo(const LogLine& line, std::ostream* out)
{
    std::string bytes;
    str16_to_str8(line.text, bytes);
    std::string shown;
    // Going byte by byte is sound because UTF-8 never uses 0x0D or 0x0A inside a longer character.
    for (const char c : bytes) {
        shown += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    *out << '"' << shown << "\" in " << testsupport::colorName(line.color);
}

void TranscriptSink::statusLine(std::u16string_view text, COLORBOX color)
{
    lines_.push_back({std::u16string(text), color});
}

void TranscriptSink::systemErrorLine(int error_code)
{
    // Recorded before the text is looked up, so a code without text still shows here.
    errorCodes_.push_back(error_code);
    std::u16string line = systemErrorStatusLine(error_code, fetchSystemErrorText(error_code));
    if (!line.empty()) {
        lines_.push_back({std::move(line), RED});
    }
}

}  // namespace wintest
