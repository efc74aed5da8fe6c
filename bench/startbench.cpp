/*
 * Compares fresh processes by the time from spawn to first paint and by their peak memory at that
 * moment. Each started program prints a one-line report, which is parsed into a FirstPaint and
 * measured against the moment the parent started it. The program itself must run first, because
 * the size and font it reports become the arguments of the two peer windows. Time and memory are
 * then gathered in separate rounds, with the three programs taking turns.
 */
#include "bench/startbench.h"

#include <sstream>
#include <stdexcept>

#include "bench/childprocess.h"

namespace bench {

namespace {

constexpr int TimeRepetitions = 11;
constexpr int StartsPerRepetition = 5;
constexpr int MemoryRepetitions = 7;

// Reads the line that the first-paint reporter prints.
FirstPaint parseReport(const ChildRun& run, const std::string& program)
{
    std::istringstream line(run.output);
    std::string tag[5];
    long long paintedNs = 0;
    FirstPaint painted;
    int width = 0;
    int height = 0;
    // The line alternates tags and numbers: painted time, peak KiB, width, height, then the font.
    // Output that is empty, cut short or of another shape fails here and is quoted in the error.
    if (!(line >> tag[0] >> paintedNs >> tag[1] >> painted.peakKiB >> tag[2] >> width >> tag[3] >> height >> tag[4]) ||
        tag[0] != "first-paint-ns" || tag[4] != "font") {
        throw std::runtime_error(program + " printed no first-paint report, but: " + run.output);
    }
    std::string font;
    // A font description may contain spaces, so the rest of the line is taken whole, after
    // skipping the blank that follows its tag.
    std::getline(line >> std::ws, font);
    // The reported number is read as nanoseconds since the epoch of Clock, so the reporter must
    // use the same clock. Started at 2,000,000,000 and painted at 2,150,000,000 gives 0.15 s.
    const auto paintedAt = Clock::time_point(std::chrono::nanoseconds(paintedNs));
    painted.seconds = std::chrono::duration<double>(paintedAt - run.started).count();
    painted.size = QSize(width, height);
    painted.font = QString::fromStdString(font);
    return painted;
}

FirstPaint startAndPaint(const std::string& program, const std::vector<std::string>& arguments)
{
    return parseReport(runChild(program, arguments), program);
}

std::vector<std::string> peerArguments(const char* which, const FirstPaint& updater)
{
    // For a 640 x 480 window this gives the kind of window, "640", "480" and the font, in the
    // order the peer program expects. The font stays a single argument even with spaces in it.
    return {which, std::to_string(updater.size.width()), std::to_string(updater.size.height()),
            updater.font.toStdString()};
}

std::string sizeAndFont(const FirstPaint& painted)
{
    return std::to_string(painted.size.width()) + " x " + std::to_string(painted.size.height()) + ", font " +
           painted.font.toStdString();
}

}  // namespace

FirstPaint startUpdater(const StartPrograms& programs)
{
    return startAndPaint(programs.updater, {});
}

std::vector<Figure> measureProcessStart(const StartPrograms& programs)
{
    // This run only supplies the size and font; its time and memory enter no ratio.
    const FirstPaint probe = startUpdater(programs);
    const std::vector<std::string> form = peerArguments("form", probe);
    const std::vector<std::string> picture = peerArguments("picture", probe);
    // These values index the results below, so their order must match the order of the callables
    // in both inTurns calls.
    enum {
        Updater,
        Form,
        Picture
    };

    const std::vector<std::vector<double>> times = inTurns(
        TimeRepetitions, StartsPerRepetition,
        {[&] { return startUpdater(programs).seconds; }, [&] { return startAndPaint(programs.peer, form).seconds; },
         [&] { return startAndPaint(programs.peer, picture).seconds; }});
    // These are new starts, one per turn, of which only the peak is kept; peaks are never taken
    // from the timed runs.
    const std::vector<std::vector<double>> peaks = inTurns(
        MemoryRepetitions, 1,
        {[&] { return startUpdater(programs).peakKiB; }, [&] { return startAndPaint(programs.peer, form).peakKiB; },
         [&] { return startAndPaint(programs.peer, picture).peakKiB; }});

    auto medianTime = [&](int which) { return formatSeconds(summarise(times[std::size_t(which)]).median); };
    auto medianPeak = [&](int which) { return formatKiB(summarise(peaks[std::size_t(which)]).median); };
    // Only the comparisons with the ordinary form carry a goal, a ratio of at most 1.0. Those with
    // the bare picture leave it empty and hold the detail text with all three medians.
    std::vector<Figure> figures{
        {"process start to first paint: program / ordinary form", ratios(times[Updater], times[Form]), atMost(1.0), {}},
        {"process start to first paint: program / bare picture widget",
         ratios(times[Updater], times[Picture]),
         {},
         "program " + medianTime(Updater) + ", ordinary form " + medianTime(Form) + ", bare picture widget " +
             medianTime(Picture) + ", from spawn to first paint at " + sizeAndFont(probe)},
        {"process peak memory at first paint: program / ordinary form",
         ratios(peaks[Updater], peaks[Form]),
         atMost(1.0),
         {}},
        {"process peak memory at first paint: program / bare picture widget",
         ratios(peaks[Updater], peaks[Picture]),
         {},
         "program " + medianPeak(Updater) + ", ordinary form " + medianPeak(Form) + ", bare picture widget " +
             medianPeak(Picture) + " (VmHWM of a fresh process each)"},
    };
    return figures;
}

}  // namespace bench
