#pragma once

#include <string>
#include <vector>

#include "bench/figures.h"

namespace bench {

struct ChildRun {
    Clock::time_point started;  // just before the program was spawned
    std::string output;         // all it wrote on standard output
};

// Runs `program` with `arguments` (its own name not included) in this
// process's working directory and environment, and waits for it to end.
// Throws unless it exits with status 0.
ChildRun runChild(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace bench
