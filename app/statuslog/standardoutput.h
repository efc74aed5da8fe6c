#pragma once

// Standard output as the status log uses it: a copy of every line for
// whoever reads it, never a reason for the program to stop or wait.

#include <string_view>

// Run first in main, before anything opens a file or a connection: a
// standard descriptor (input, output, error) that is closed at start is
// opened on the null device, so that no file the program opens later takes
// its number; a broken pipe never ends the program.
void prepareStandardStreams();

// Writes `line` and a line end to standard output without ever blocking:
// when the reader is slow, gone or never reads, the line is dropped.
void writeStandardOutputLine(std::string_view line);
