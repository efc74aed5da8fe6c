#include "bench/windowbench.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "app/appconstants.h"
#include "app/myform.h"

extern char** environ;

namespace bench {

namespace {

constexpr int TimeRepetitions = 15;
constexpr int StartsPerRepetition = 3;
constexpr int MemoryRepetitions = 5;

// The floor of a window start: one widget that paints the window's picture,
// loaded the way the window loads it, and nothing else.
class PictureWidget final : public QWidget {
public:
    explicit PictureWidget(QSize size)
        : picture_(QPixmap::fromImage(QImageReader(QString::fromUtf8(BackgroundFileName)).read()))
    {
        if (picture_.isNull()) {
            throw std::runtime_error("logo.png could not be loaded from the working directory");
        }
        resize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawPixmap(0, 0, picture_);
    }

private:
    QPixmap picture_;
};

// Notes the first paint event that reaches `window`.
class PaintWatcher final : public QObject {
public:
    explicit PaintWatcher(QWidget& window) : window_(window) { window_.installEventFilter(this); }
    ~PaintWatcher() override { window_.removeEventFilter(this); }
    PaintWatcher(const PaintWatcher&) = delete;
    PaintWatcher& operator=(const PaintWatcher&) = delete;

    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &window_ && event->type() == QEvent::Paint) {
            painted = true;
        }
        return false;
    }

private:
    QWidget& window_;
};

// Shows the window and runs the event loop until its first paint is done:
// the paint of a top-level window and its children, and the flush to the
// platform, all happen inside the processEvents call that delivered it.
void showAndPaint(QWidget& window)
{
    PaintWatcher watcher(window);
    window.show();
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!watcher.painted) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (Clock::now() > deadline) {
            throw std::runtime_error("the window was not painted within 10 s");
        }
    }
}

std::unique_ptr<QWidget> makeWindow(std::string_view which, QSize pictureSize)
{
    if (which == "myform") {
        return std::make_unique<MyForm>();
    }
    if (which == "picture") {
        return std::make_unique<PictureWidget>(pictureSize);
    }
    throw std::invalid_argument("unknown window: " + std::string(which));
}

// Construction to first paint; the window is destroyed outside the timed part.
double secondsToFirstPaint(std::string_view which, QSize pictureSize)
{
    const auto start = Clock::now();
    std::unique_ptr<QWidget> window = makeWindow(which, pictureSize);
    showAndPaint(*window);
    const double seconds = secondsSince(start);
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return seconds;
}

// The VmHWM line of /proc/self/status, in KiB.
long peakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    throw std::runtime_error("no VmHWM in /proc/self/status");
}

// Runs `program` in its child mode and reads the number it prints.
double childPeakKiB(const std::string& program, const char* which, QSize pictureSize)
{
    std::string programArg = program;
    std::string flag = "--peak-rss";
    std::string name = which;
    std::string width = std::to_string(pictureSize.width());
    std::string height = std::to_string(pictureSize.height());
    char* argv[] = {programArg.data(), flag.data(), name.data(), width.data(), height.data(), nullptr};

    int out[2];
    if (::pipe(out) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t child = 0;
    const int spawnError = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawnError != 0) {
        ::close(out[0]);
        throw std::runtime_error("could not start " + program);
    }
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) {
        throw std::runtime_error(std::string("the peak memory run of ") + which + " failed");
    }
    return std::stod(text);
}

}  // namespace

std::vector<Figure> measureWindowStart(const std::string& program)
{
    // The floor paints at the window's own size, as the window computes it from its font.
    QSize windowSize;
    {
        MyForm probe;
        windowSize = probe.size();
    }

    const SideBySide times = sideBySide(
        TimeRepetitions, StartsPerRepetition, [&] { return secondsToFirstPaint("myform", windowSize); },
        [&] { return secondsToFirstPaint("picture", windowSize); });
    Figure start{"window start to first paint", times.ratios(), 1.15, {}};
    start.detail = "MyForm " + formatSeconds(summarise(times.subject).median) + ", bare widget " +
                   formatSeconds(summarise(times.floor).median) + " with the same picture at " +
                   std::to_string(windowSize.width()) + " x " + std::to_string(windowSize.height());

    const SideBySide peaks = sideBySide(
        MemoryRepetitions, 1, [&] { return childPeakKiB(program, "myform", windowSize); },
        [&] { return childPeakKiB(program, "picture", windowSize); });
    Figure memory{"window start peak resident memory", peaks.ratios(), 1.10, {}};
    memory.detail = "MyForm " + std::to_string(static_cast<long>(summarise(peaks.subject).median)) +
                    " KiB, bare widget " + std::to_string(static_cast<long>(summarise(peaks.floor).median)) +
                    " KiB (VmHWM of a fresh process each)";
    return {start, memory};
}

int printPeakResidentMemory(std::string_view which, int width, int height)
{
    std::unique_ptr<QWidget> window = makeWindow(which, QSize(width, height));
    showAndPaint(*window);
    std::printf("%ld\n", peakResidentKiB());
    return 0;
}

}  // namespace bench
