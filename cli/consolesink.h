#pragma once

// The status log of korvel-send: every line on standard output, as the
// window echoes its box there, in ANSI colours on a terminal that wants them.

#include <string_view>

#include "devicelink/statussink.h"

class ConsoleSink final : public StatusSink {
public:
    struct Style {
        bool colours = false;
        bool quiet = false;  // only outcomeLine() is written
    };

    explicit ConsoleSink(Style style) : style_(style) {}

    void statusLine(std::u16string_view text, COLORBOX color) override;
    void systemErrorLine(int error_code) override;

    // The line that tells how the upload ended; written also when quiet.
    void outcomeLine(std::u16string_view text, COLORBOX color);

private:
    void write(std::u16string_view text, COLORBOX color);

    Style style_;
};
