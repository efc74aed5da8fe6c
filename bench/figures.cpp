#include "bench/figures.h"

#include <algorithm>
#include <cstdio>

namespace bench {

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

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

std::vector<double> SideBySide::ratios() const
{
    std::vector<double> result;
    for (std::size_t i = 0; i < subject.size() && i < floor.size(); ++i) {
        result.push_back(subject[i] / floor[i]);
    }
    return result;
}

bool report(const Figure& figure)
{
    const Summary ratio = summarise(figure.ratios);
    const bool met = ratio.median <= figure.goal;
    std::printf("%-52s %7.3f  [min %.3f, max %.3f, %zu runs]  goal <= %.2f  %s\n", figure.name.c_str(), ratio.median,
                ratio.min, ratio.max, figure.ratios.size(), figure.goal, met ? "met" : "MISSED");
    if (!figure.detail.empty()) {
        std::printf("    %s\n", figure.detail.c_str());
    }
    std::fflush(stdout);
    return met;
}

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

}  // namespace bench
