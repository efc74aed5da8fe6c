/*
 * Turns repeated timings into figures and prints them. inTurns calls the contenders in a rotating
 * order and reduces the turns of a repetition to their median; ratios divides two such series pair
 * by pair, and report sets the median of the ratios against the goal. The series must stay in
 * repetition order until they are divided, since index i stands for the same repetition in both.
 */
#include "bench/figures.h"

#include <algorithm>
#include <cstdio>

namespace bench {

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes a copy because it sorts; the caller's series keeps its order. An empty series gives zeros.
// For 4, 1, 3, 2 `middle` is 2 in the sorted 1, 2, 3, 4, and the median is (2 + 3) / 2 = 2.5.
Summary summarise(std::vector<double> values)
{
    if (values.empty()) {
        return {};
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    const double median = values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
    return {median, values.front(), values.back()};
}

std::vector<double> ratios(const std::vector<double>& subject, const std::vector<double>& floor)
{
    std::vector<double> result;
    for (std::size_t i = 0; i < subject.size() && i < floor.size(); ++i) {
        result.push_back(subject[i] / floor[i]);
    }
    return result;
}

std::vector<std::vector<double>> inTurns(int repetitions, int turns, const std::vector<Measure>& contenders)
{
    const std::size_t count = contenders.size();
    for (const Measure& contender : contenders) {
        contender();
    }
    std::vector<std::vector<double>> values(count);
    for (int rep = 0; rep < repetitions; ++rep) {
        std::vector<std::vector<double>> turnValues(count);
        for (int turn = 0; turn < turns; ++turn) {
            // With three contenders, repetition 1 calls them as 1, 2, 0 in turn 0 and as 2, 0, 1
            // in turn 1.
            const auto first = static_cast<std::size_t>(rep + turn);
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t which = (first + i) % count;
                turnValues[which].push_back(contenders[which]());
            }
        }
        for (std::size_t which = 0; which < count; ++which) {
            values[which].push_back(summarise(std::move(turnValues[which])).median);
        }
    }
    return values;
}

std::vector<double> SideBySide::ratios() const
{
    // Qualified, because the member's own name hides the free function here.
    return bench::ratios(subject, floor);
}

SideBySide sideBySide(int repetitions, int turns, const Measure& subject, const Measure& floor)
{
    std::vector<std::vector<double>> values = inTurns(repetitions, turns, {subject, floor});
    return {std::move(values[0]), std::move(values[1])};
}

std::optional<bool> report(const Figure& figure)
{
    const Summary ratio = summarise(figure.ratios);
    std::printf("%-76s %7.3f  [min %.3f, max %.3f, %zu runs]", figure.name.c_str(), ratio.median, ratio.min, ratio.max,
                figure.ratios.size());
    std::optional<bool> met;
    if (figure.goal) {
        met = figure.goal->metBy(ratio.median);
        std::printf("  goal %s %.2f  %s\n", figure.goal->kind == Goal::Kind::AtMost ? "<=" : "<", figure.goal->limit,
                    *met ? "met" : "MISSED");
    } else {
        std::printf("  reference\n");
    }
    if (!figure.detail.empty()) {
        std::printf("    %s\n", figure.detail.c_str());
    }
    // Lets a figure show at once even when standard output is a file or a pipe.
    std::fflush(stdout);
    return met;
}

// The unit is chosen before rounding, so 0.999999 s prints as "1000.00 ms".
std::string formatSeconds(double seconds)
{
    char text[32];
    if (seconds >= 1.0) {
        std::snprintf(text, sizeof text, "%.3f s", seconds);
    } else if (seconds >= 1e-3) {
        std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
    } else if (seconds >= 1e-6) {
        std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
    } else {
        std::snprintf(text, sizeof text, "%.2f ns", seconds * 1e9);
    }
    return text;
}

std::string formatKiB(double kib)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", kib / 1024.0);
    return text;
}

}  // namespace bench
