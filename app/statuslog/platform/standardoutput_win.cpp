#include "app/statuslog/standardoutput.h"

#include <cstdio>

// A window program on Windows has no console unless it was started from one
// with its output redirected; the C runtime then holds a valid stream or
// none, and writing to none is a no-op. Pipes there block only while their
// reader is alive and has not read, which the program does not guard.

void prepareStandardStreams() {}

void writeStandardOutputLine(std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
