#pragma once

// Timing helpers and the printing of one figure: a ratio of a measurement to
// its floor, taken side by side in every repetition, summarised as median,
// minimum and maximum, and set against its goal.

#include <chrono>
#include <cstddef>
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

// Timings of a subject and of its floor, one pair per repetition.
struct SideBySide {
    std::vector<double> subject;
    std::vector<double> floor;

    std::vector<double> ratios() const;
};

// Runs `subject` and `floor` (each does its work once and returns the time
// it measured) in turns, `turns` times each per repetition, alternating which
// of the two goes first so that neither always meets a warmer cache or a
// calmer machine. A repetition's time is the median of its turns, which a
// stray wake-up of some other thread does not move. One untimed
// call of each comes first, to bring code, data and allocator to their
// steady state.
template <typename Subject, typename Floor>
SideBySide sideBySide(int repetitions, int turns, Subject subject, Floor floor)
{
    subject();
    floor();
    SideBySide times;
    for (int rep = 0; rep < repetitions; ++rep) {
        std::vector<double> subjectTurns;
        std::vector<double> floorTurns;
        for (int turn = 0; turn < turns; ++turn) {
            if ((rep + turn) % 2 == 0) {
                subjectTurns.push_back(subject());
                floorTurns.push_back(floor());
            } else {
                floorTurns.push_back(floor());
                subjectTurns.push_back(subject());
            }
        }
        times.subject.push_back(summarise(std::move(subjectTurns)).median);
        times.floor.push_back(summarise(std::move(floorTurns)).median);
    }
    return times;
}

// One figure: `ratios` holds one ratio per repetition. `detail` says what was
// measured against what, with the absolute medians, for the reader.
struct Figure {
    std::string name;
    std::vector<double> ratios;
    double goal = 0;  // the ratio's median must be at most this
    std::string detail;
};

// Prints the figure on one line ("met" or "MISSED" against its goal) with its
// detail below it; returns whether the goal was met.
bool report(const Figure& figure);

// "12.3 us", "4.56 ms", "5.002 s": a duration in a readable unit.
std::string formatSeconds(double seconds);

}  // namespace bench
