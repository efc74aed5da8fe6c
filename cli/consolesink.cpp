#include "cli/consolesink.h"

#include <string>

#include "cli/platform/console.h"
#include "text/systemerror.h"
#include "text/textconv.h"

namespace {

// BLACK, the window's text colour on its white box, is the terminal's own
// text colour here: black on a dark terminal could not be read.
std::string_view ansiColourOf(COLORBOX color)
{
    switch (color) {
    case BLUE: return "\x1b[34m";
    case RED: return "\x1b[31m";
    case GREEN: return "\x1b[32m";
    case BLACK: return {};
    }
    return {};
}

constexpr std::string_view AnsiReset = "\x1b[0m";

}  // namespace

void ConsoleSink::statusLine(std::u16string_view text, COLORBOX color)
{
    if (!style_.quiet) {
        write(text, color);
    }
}

void ConsoleSink::systemErrorLine(int error_code)
{
    // The window's rule for this line, on a text of this call's own.
    const std::string text = describeSystemError(error_code);
    const std::u16string line = systemErrorStatusLine(error_code, text.c_str());
    if (!line.empty()) {
        statusLine(line, RED);
    }
}

void ConsoleSink::outcomeLine(std::u16string_view text, COLORBOX color)
{
    write(text, color);
}

void ConsoleSink::write(std::u16string_view text, COLORBOX color)
{
    std::string bytes;
    str16_to_str8(text, bytes);
    const std::string_view colour = style_.colours ? ansiColourOf(color) : std::string_view{};
    std::string line;
    line.reserve(bytes.size() + 12);
    line.append(colour).append(bytes).append(colour.empty() ? std::string_view{} : AnsiReset).push_back('\n');
    console::writeOutput(line);
}
