#pragma once

// The platform half of korvel-send: arguments, the standard streams, the
// terminal and files. One implementation file per platform (console_posix.cpp,
// console_win.cpp); every text that crosses this interface is UTF-8.

#include <string>
#include <string_view>
#include <vector>

namespace console {

// Runs first, before anything opens a file or a socket: a standard stream
// that is closed is opened on the null device (so that no connection to the
// device can become standard output), and a broken pipe on standard output
// never ends the program.
void prepareStandardStreams();

// The command line's arguments after the program's name.
std::vector<std::string> arguments(int argc, char** argv);

bool outputIsTerminal();
bool inputIsTerminal();

// Readies the terminal on standard output for ANSI colour sequences; false
// where it cannot show them.
bool enableColours();

// Whole texts to standard output and standard error; a stream that cannot
// take them loses them and nothing else happens.
void writeOutput(std::string_view text);
void writeError(std::string_view text);

// One line as read: its bytes up to and including the first "\n" (all of
// them when the input ends first), or the system's error code.
struct LineRead {
    bool ok = false;
    std::string bytes;
    int error = 0;
};

LineRead readInputLine();
LineRead readFileLine(const std::string& path);

// Writes `prompt` to standard error and reads one line from the terminal on
// standard input without showing what is typed; the terminal gets its
// settings back afterwards, also when the program is interrupted meanwhile.
LineRead readHiddenLine(std::string_view prompt);

}  // namespace console
