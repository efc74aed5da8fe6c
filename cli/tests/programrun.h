#pragma once

// Runs the real korvel-send as a child process with its standard streams on
// pipes: one implementation per platform (platform/programrun_posix.cpp,
// platform/programrun_win.cpp).

#include <string>
#include <vector>

namespace clitest {

struct ProgramResult {
    int exitCode = -1;  // -1: it did not end by itself within the limit, or did not start
    std::string out;
    std::string err;
};

// Starts `program` with `arguments` (UTF-8), writes `input` to its standard
// input and closes it, and collects both outputs until it has ended.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input = {});

// The korvel-send of this build.
inline const std::string KorvelSend = KORVEL_SEND_PROGRAM;

}  // namespace clitest
