#include "bench/windowbench.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <memory>
#include <stdexcept>
#include <string>

#include "app/myform.h"
#include "bench/peerwindows.h"

namespace bench {

namespace {

constexpr int Repetitions = 15;
constexpr int StartsPerRepetition = 3;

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

// Construction to first paint; the window is destroyed outside the timed part.
template <typename MakeWindow>
Measure firstPaint(MakeWindow makeWindow)
{
    return [makeWindow] {
        const auto start = Clock::now();
        std::unique_ptr<QWidget> window = makeWindow();
        showAndPaint(*window);
        const double seconds = secondsSince(start);
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return seconds;
    };
}

// This process takes the program's own window font, so that MyForm here
// opens as it does in the program.
void useProgramFont(const FirstPaint& program)
{
    QFont font;
    if (!font.fromString(program.font)) {
        throw std::runtime_error("the program's font could not be read back: " + program.font.toStdString());
    }
    QApplication::setFont(font);
    const QSize here = MyForm().size();
    if (here != program.size) {
        throw std::runtime_error("MyForm opens at " + std::to_string(here.width()) + " x " +
                                 std::to_string(here.height()) + " here but at " +
                                 std::to_string(program.size.width()) + " x " + std::to_string(program.size.height()) +
                                 " in the program");
    }
}

}  // namespace

std::vector<Figure> measureWindowStart(const StartPrograms& programs)
{
    const FirstPaint program = startUpdater(programs);
    useProgramFont(program);
    const QSize size = program.size;
    enum {
        Window,
        Form,
        Picture
    };
    const std::vector<std::vector<double>> times = inTurns(
        Repetitions, StartsPerRepetition,
        {firstPaint([] { return std::make_unique<MyForm>(); }), firstPaint([size] { return makeOrdinaryForm(size); }),
         firstPaint([size] { return makePictureWidget(size); })});

    auto median = [&](int which) { return formatSeconds(summarise(times[std::size_t(which)]).median); };
    return {
        {"window start in a running process: MyForm / ordinary form",
         ratios(times[Window], times[Form]),
         atMost(1.0),
         {}},
        {"window start in a running process: MyForm / bare picture widget",
         ratios(times[Window], times[Picture]),
         {},
         "MyForm " + median(Window) + ", ordinary form " + median(Form) + ", bare picture widget " + median(Picture) +
             ", constructed, shown and painted at " + std::to_string(size.width()) + " x " +
             std::to_string(size.height()) + ", font " + program.font.toStdString()},
    };
}

}  // namespace bench
