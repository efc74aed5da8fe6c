/*
 * Each call on the sink becomes one entry, built by the same factories a test can use for its
 * expected entries, so the two lists compare with == and print readably when they differ.
 */
#include "tests/support/recordingsink.h"

#include "text/textconv.h"

namespace testsupport {

const char* colorName(COLORBOX color)
{
    switch (color) {
    case BLACK: return "BLACK";
    case BLUE: return "BLUE";
    case RED: return "RED";
    case GREEN: return "GREEN";
    }
    // Reached only by a value outside the four enumerators.
    return "unnamed colour";
}

StatusEntry StatusEntry::line(std::u16string text, COLORBOX color)
{
    return StatusEntry{Kind::Line, std::move(text), color, 0};
}

StatusEntry StatusEntry::systemError(int errorCode)
{
    // RED is fixed here because equality compares every field, the colour included.
    return StatusEntry{Kind::SystemError, {}, RED, errorCode};
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StatusEntry.
void PrintTo(const StatusEntry& entry, std::ostream* out)
{
    if (entry.kind == StatusEntry::Kind::SystemError) {
        *out << "system error text of " << entry.errorCode;
        return;
    }
    std::string bytes;
    str16_to_str8(entry.text, bytes);
    std::string shown;
    for (const char c : bytes) {
        shown += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    *out << '"' << shown << "\" in " << colorName(entry.color);
}

void RecordingStatusSink::statusLine(std::u16string_view text, COLORBOX color)
{
    // Copied, since the viewed text need not outlive the call.
    entries_.push_back(StatusEntry::line(std::u16string(text), color));
}

void RecordingStatusSink::systemErrorLine(int error_code)
{
    entries_.push_back(StatusEntry::systemError(error_code));
}

}  // namespace testsupport
