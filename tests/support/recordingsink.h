#pragma once

// A StatusSink that keeps everything it is told, in order, for tests.

#include <ostream>
#include <string>
#include <vector>

#include "devicelink/statussink.h"

namespace testsupport {

// One call on the sink: a status line, or a request for the system's text of
// an error code.
struct StatusEntry {
    enum class Kind {
        Line,
        SystemError
    };

    Kind kind = Kind::Line;
    std::u16string text;
    COLORBOX color = BLACK;
    int errorCode = 0;

    static StatusEntry line(std::u16string text, COLORBOX color);
    static StatusEntry systemError(int errorCode);

    bool operator==(const StatusEntry&) const = default;
};

// A colour's name, for failure messages.
const char* colorName(COLORBOX color);

// Readable in test failure messages: text as UTF-8 with line breaks shown, colour
// by name.
void PrintTo(const StatusEntry& entry, std::ostream* out);

class RecordingStatusSink final : public StatusSink {
public:
    void statusLine(std::u16string_view text, COLORBOX color) override;
    void systemErrorLine(int error_code) override;

    const std::vector<StatusEntry>& entries() const { return entries_; }

private:
    std::vector<StatusEntry> entries_;
};

}  // namespace testsupport
