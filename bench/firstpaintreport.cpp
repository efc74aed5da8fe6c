// Linked into a program whose own main() builds and shows its window: at the
// first paint of a top-level window it prints one line on standard output and
// ends the program's event loop, so that the benchmark can start the program
// as a user does and learn when its window was first painted. The program's
// own code needs no hook: Qt calls the start-up function below from the
// application object's constructor.
//
// The line reads
//   first-paint-ns <steady clock> peak-kib <VmHWM> width <w> height <h> font <QFont::toString()>
// with the steady clock's nanoseconds (CLOCK_MONOTONIC, the same in every
// process), the process's peak resident memory so far, and the window's size
// and font. A program that paints no window within 10 s ends with status 3,
// so that the benchmark never waits for ever.

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

long peakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

class FirstPaintReporter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow()) {
            seen_ = true;
            // The window's children and the flush to the screen follow this
            // event in the same pass; the queued call runs once it is over.
            QMetaObject::invokeMethod(
                this, [window = QPointer<QWidget>(static_cast<QWidget*>(watched))] { report(window); },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    static void report(const QPointer<QWidget>& window)
    {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        const long long nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
        const long peak = peakResidentKiB();
        if (window) {
            std::printf("first-paint-ns %lld peak-kib %ld width %d height %d font %s\n", nanoseconds, peak,
                        window->width(), window->height(), window->font().toString().toUtf8().constData());
        }
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }

    bool seen_ = false;
};

constexpr int PaintTimeoutMs = 10000;

void installFirstPaintReporter()
{
    QCoreApplication* application = QCoreApplication::instance();
    application->installEventFilter(new FirstPaintReporter(application));
    QTimer::singleShot(PaintTimeoutMs, application, [] {
        std::fprintf(stderr, "no window was painted within %d ms\n", PaintTimeoutMs);
        QCoreApplication::exit(3);
    });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installFirstPaintReporter)
