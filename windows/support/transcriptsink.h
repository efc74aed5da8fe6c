#pragma once

// A StatusSink that keeps the status log as the window writes it: every line with its colour, and
// for a failed step the system's own text for the error code as one more RED line, exactly as
// FormatMessageA words it.

#include <ostream>
#include <string>
#include <vector>

#include "devicelink/statussink.h"

namespace wintest {

struct LogLine {
    std::u16string text;
    COLORBOX color = BLACK;

    bool operator==(const LogLine&) const = default;
};

// Readable in test failure messages: text as UTF-8 with line breaks shown, colour by name.
void PrintTo(const LogLine& line, std::ostream* out);

class TranscriptSink final : public StatusSink {
public:
    void statusLine(std::u16string_view text, COLORBOX color) override;

    // The system's text goes through the program-wide message buffer and the thread's code page,
    // as the window's GetLastErrorAsString takes it; a code without text writes nothing.
    void systemErrorLine(int error_code) override;

    const std::vector<LogLine>& lines() const { return lines_; }
    // The codes that systemErrorLine was called with, in order.
    const std::vector<int>& errorCodes() const { return errorCodes_; }

private:
    std::vector<LogLine> lines_;
    std::vector<int> errorCodes_;
};

}  // namespace wintest
