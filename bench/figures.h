#pragma once

// Timing helpers and the printing of one figure: a ratio of a measurement to
// its floor or peer, taken side by side in every repetition, summarised as
// median, minimum and maximum, and set against its goal.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// Seconds since `start`, as a double.
double secondsSince(Clock::time_point start);

// Keeps the optimiser from dropping work whose result is otherwise unused.
template <typename T>
inline void keep(const T& value)
{
    __asm__ __volatile__("" : : "r"(&value) : "memory");
}

struct Summary {
    double median = 0;
    double min = 0;
    double max = 0;
};

Summary summarise(std::vector<double> values);

// subject[i] / floor[i] for each repetition i.
std::vector<double> ratios(const std::vector<double>& subject, const std::vector<double>& floor);

// One measurement of a contender: does its work once and returns what it
// measured (seconds, bytes, ...).
using Measure = std::function<double()>;

// Runs the contenders in turns, `turns` times each per repetition, starting
// each round with a different one so that none always meets a warmer cache or
// a calmer machine. A repetition's value for a contender is the median of its
// turns, which a stray wake-up of some other thread does not move. One
// untimed call of each comes first, to bring code, data and allocator to
// their steady state. Returns, per contender, one value per repetition.
std::vector<std::vector<double>> inTurns(int repetitions, int turns, const std::vector<Measure>& contenders);

// Timings of a subject and of its floor, one pair per repetition.
struct SideBySide {
    std::vector<double> subject;
    std::vector<double> floor;

    std::vector<double> ratios() const;
};

// inTurns for one subject and its floor.
SideBySide sideBySide(int repetitions, int turns, const Measure& subject, const Measure& floor);

// What a figure's median ratio must be to meet its goal.
struct Goal {
    enum class Kind {
        AtMost,
        Below
    };
    Kind kind = Kind::AtMost;
    double limit = 0;

    bool metBy(double ratio) const { return kind == Kind::AtMost ? ratio <= limit : ratio < limit; }
};

inline Goal atMost(double limit)
{
    return {Goal::Kind::AtMost, limit};
}

// Faster (or smaller) than the peer: the ratio stays under `limit`.
inline Goal below(double limit)
{
    return {Goal::Kind::Below, limit};
}

// One figure: `ratios` holds one ratio per repetition. `detail` says what was
// measured against what, with the absolute medians, for the reader. A figure
// without a goal is printed for reference only.
struct Figure {
    std::string name;
    std::vector<double> ratios;
    std::optional<Goal> goal;
    std::string detail;
};

// Prints the figure on one line ("met" or "MISSED" against its goal) with its
// detail below it; returns whether the goal was met, nothing for a reference.
std::optional<bool> report(const Figure& figure);

// "12.3 us", "4.56 ms", "5.002 s": a duration in a readable unit.
std::string formatSeconds(double seconds);

// "31.2 MiB": an amount of memory given in KiB.
std::string formatKiB(double kib);

}  // namespace bench
