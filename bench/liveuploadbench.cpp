/*
 * Measures uploads as a user of the window meets them: the time from the click to a status line,
 * and the longest time the event loop stands still meanwhile. A measurement that uploads first
 * sets up its peer or network, then a ShownWindow or a bare status box, and repeats the upload
 * through inTurns, sideBySide or a loop around longestStall. The times are divided by a goal or a
 * floor and go into a Figure. measureLiveUpload runs them one after the other, once it has checked
 * the network and silenced standard output.
 */
#include "bench/liveuploadbench.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/backgroundupload.h"
#include "app/myform.h"
#include "app/statuslog/statuslog.h"
#include "bench/barelink.h"
#include "devicelink/devicetarget.h"
#include "devicelink/formrequest.h"
#include "devicelink/postwebpage.h"
#include "tests/support/netnamespace.h"
#include "tests/support/rawdevices.h"
#include "tests/support/scratchnetwork.h"
#include "text/textconv.h"

namespace bench {

namespace {

constexpr int StallRepetitions = 7;
constexpr int GatewayRepetitions = 9;
constexpr int GatewayClicksPerRepetition = 20;
constexpr int SuccessRepetitions = 9;
constexpr int SuccessClicksPerRepetition = 50;
// Goals in seconds. Measured times are divided by them, so a ratio of 1.0 is exactly the limit.
constexpr double StallGoal = 20e-3;
constexpr double SuccessCostGoal = 1e-3;
constexpr double GatewayGoal = 1e-3;
// A device that takes 8 KiB a millisecond, about 8 MB/s.
constexpr std::size_t SlowReadSize = 8 * 1024;
constexpr std::chrono::microseconds SlowReadPause{1000};
// At 8 KiB a read this takes at least 1024 reads, whose 1-ms pauses alone add up to about a
// second.
constexpr std::size_t LargeUpload = 8u << 20;

// Both must match the window's wording to the character: LineWatcher compares whole lines, and
// clickUntil throws when the line never came.
const QString SuccessLine = QStringLiteral("Successful upload...run update now!!");
const QString FailureLine = QStringLiteral("Error uploading data ...324");

// The address and port are stored in network byte order. inet_pton needs a null-terminated string,
// which the std::string copy provides.
sockaddr_in deviceEndpoint()
{
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(DevicePort);
    ::inet_pton(AF_INET, std::string(DeviceAddress).c_str(), &endpoint.sin_addr);
    return endpoint;
}

// The window echoes every status line to standard output; here that is the
// null device, so that the lines do not drown the figures.
class QuietStandardOutput {
public:
    // Redirects the descriptor itself, so the whole process is silent while this object lives.
    QuietStandardOutput()
    {
        // Text already buffered belongs to the real output; flushed after the switch, it would be
        // lost in the null device.
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~QuietStandardOutput()
    {
        // What is still buffered must go to the null device before the descriptor is put back, or
        // it would turn up among the figures.
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    QuietStandardOutput(const QuietStandardOutput&) = delete;
    QuietStandardOutput& operator=(const QuietStandardOutput&) = delete;

private:
    // A duplicate of the original standard output, owned by this object and closed once it has
    // been restored.
    int saved_ = -1;
};

// Notes when a given line first lands in the status box, as the last line.
class LineWatcher {
public:
    // Keeps a reference to the box, which must therefore outlive the watcher.
    LineWatcher(QTextEdit& box, QString line) : box_(box), line_(std::move(line))
    {
        connection_ = QObject::connect(&box_, &QTextEdit::textChanged, [this] {
            // Looks at the block before the last, so a line counts once the break after it has
            // opened a new block. In a box of one block, previous() is invalid and its text empty,
            // which matches no real line. The test of seenAt keeps the first arrival when later
            // changes match too.
            if (!seenAt && box_.document()->lastBlock().previous().text() == line_) {
                seenAt = Clock::now();
            }
        });
    }
    // The lambda holds `this` while the box lives on, so the connection must end with the watcher.
    ~LineWatcher() { QObject::disconnect(connection_); }
    LineWatcher(const LineWatcher&) = delete;
    LineWatcher& operator=(const LineWatcher&) = delete;

    std::optional<Clock::time_point> seenAt;

private:
    QTextEdit& box_;
    QString line_;
    QMetaObject::Connection connection_;
};

// The real window, shown and painted, with the fields filled in.
class ShownWindow {
public:
    explicit ShownWindow(const QString& ssid = QStringLiteral("HomeNet-5G"),
                         const QString& pass = QStringLiteral("correct horse battery staple"))
    {
        window.findChild<QLineEdit*>(QStringLiteral("networkID"))->setText(ssid);
        window.findChild<QLineEdit*>(QStringLiteral("password"))->setText(pass);
        window.show();
        // Handles the pending show and paint events now, so that the first click does not pay for
        // them.
        QCoreApplication::processEvents();
        enter = window.findChild<QPushButton*>(QStringLiteral("button4"));
        box = window.findChild<QTextEdit*>(QStringLiteral("RunTextBox"));
        if (enter == nullptr || box == nullptr) {
            throw std::runtime_error("the window has no button4 or RunTextBox");
        }
    }

    // Takes the button's state as the sign of a running upload. This relies on the window
    // disabling it before click() returns and enabling it again when the upload has ended, in
    // success or failure.
    bool uploading() const { return !enter->isEnabled(); }

    // Clicks "Enter Network Info" and runs the event loop until the upload has
    // ended; returns the time from the click until `line` reached the box.
    double clickUntil(const QString& line)
    {
        // Cleared before the watcher exists, so that an earlier run's line cannot be taken for the
        // one awaited.
        box->clear();
        LineWatcher watcher(*box, line);
        const auto start = Clock::now();
        enter->click();
        // WaitForMoreEvents sleeps until something arrives, which leaves the processor to the
        // upload instead of spinning.
        while (uploading()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        if (!watcher.seenAt) {
            throw std::runtime_error("the upload ended without \"" + line.toStdString() + "\"");
        }
        // Counts to the arrival of the line, not to the end of the loop, which runs on until the
        // button is enabled again.
        return std::chrono::duration<double>(*watcher.seenAt - start).count();
    }

    MyForm window;
    // Both pointers are found among the window's descendants, which own themselves to it; they are
    // valid as long as `window` is and must not be deleted here.
    QPushButton* enter = nullptr;
    QTextEdit* box = nullptr;
};

// The longest gap between the ticks of a 1-ms timer while `begin` (posted to
// the event loop once it runs) and the work it starts last, until `ended`.
double longestStall(const std::function<void()>& begin, const std::function<bool()>& ended)
{
    QEventLoop loop;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(1);
    auto last = Clock::now();
    double longest = 0;
    bool begun = false;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        // A blocked loop delivers its tick late, so the delay shows up as the gap: a handler that
        // runs for 12 ms gives a gap of about 12 ms. An idle loop gives about 1 ms, not zero.
        longest = std::max(longest, std::chrono::duration<double>(now - last).count());
        last = now;
        // Before the click `ended` may already be true, since an idle window is not uploading;
        // `begun` keeps the loop from quitting then. The gap up to this tick has been counted by
        // now, so a stall at the very end is not missed.
        if (begun && ended()) {
            loop.quit();
        }
    });
    // Runs `begin` inside the loop, between ticks, so that time it spends itself, such as in the
    // click handler, counts as a stall too.
    QTimer::singleShot(5, [&] {
        begin();
        begun = true;
    });
    // Set again just before the loop, so that the preparations above do not count as the first
    // gap.
    last = Clock::now();
    ticks.start();
    loop.exec();
    return longest;
}

std::string stallDetail(const std::vector<double>& stalls, const std::string& what)
{
    const Summary s = summarise(stalls);
    return "longest gap between 1-ms ticks " + formatSeconds(s.median) + " [" + formatSeconds(s.min) + ", " +
           formatSeconds(s.max) + "], " + what;
}

// Turns measured times into ratios to a limit: 15 ms against the 20-ms goal gives 0.75.
std::vector<double> over(const std::vector<double>& values, double limit)
{
    std::vector<double> ratios;
    for (const double value : values) {
        ratios.push_back(value / limit);
    }
    return ratios;
}

// --- Stalls ----------------------------------------------------------------------------------------

Figure measureStallOnSilentDevice()
{
    // Built before the window and so destroyed after it: the peer is there for as long as the
    // window can upload.
    testsupport::UnresponsivePeer device(std::string(DeviceAddress), DevicePort);
    ShownWindow shown;
    std::vector<double> stalls;
    for (int rep = 0; rep < StallRepetitions; ++rep) {
        shown.box->clear();
        // No status line is checked here; the measurement only needs the upload to end, which the
        // connect time-out brings about.
        stalls.push_back(longestStall([&] { shown.enter->click(); }, [&] { return !shown.uploading(); }));
    }
    Figure figure{"window: longest event-loop stall, device that never answers / 20 ms",
                  over(stalls, StallGoal),
                  atMost(1.0),
                  {}};
    figure.detail = stallDetail(stalls, "from the click to the end of the 5-s connect time-out");
    return figure;
}

// A device at the device address that takes the request in small reads
// with a pause between them.
testsupport::RecordingDevice::Options slowReaderAtTheDevice()
{
    testsupport::RecordingDevice::Options options = testsupport::RecordingDevice::atDeviceAddress();
    options.readSize = SlowReadSize;
    options.readPause = SlowReadPause;
    return options;
}

// The largest upload the window takes: both boxes at their bound, in
// letters whose UTF-8 is 3 bytes and goes out as 9.
Figure measureStallOnSlowReaderThroughWindow()
{
    testsupport::RecordingDevice device(slowReaderAtTheDevice());
    // Each box goes out as 65,536 x 9 = 589,824 bytes, so the two values make 1,179,648 bytes
    // before the keys and the header.
    const QString longest(65536, QChar(0x4E2D));
    ShownWindow shown(longest, longest);
    std::vector<double> stalls;
    std::size_t ended = 0;
    for (int rep = 0; rep < StallRepetitions; ++rep) {
        shown.box->clear();
        stalls.push_back(longestStall([&] { shown.enter->click(); }, [&] { return !shown.uploading(); }));
        // The device counts its connections over its whole life, so the number to wait for grows
        // by one with each repetition. A failed upload must not pass as a short stall, hence the
        // check of the box.
        if (!device.waitForConnections(++ended) || !shown.box->toPlainText().contains(SuccessLine)) {
            throw std::runtime_error("the upload to the slow reader did not succeed");
        }
    }
    // Taken from what the device recorded, so it covers the whole request and not just the form
    // body.
    const std::size_t bytes = device.connections().back().bytes.size();
    Figure figure{"window: the same, its largest upload to a slow reader", over(stalls, StallGoal), atMost(1.0), {}};
    figure.detail = stallDetail(stalls, std::to_string(bytes) + " bytes: two boxes of 65,536 characters");
    return figure;
}

// 8 MiB cannot be typed into the window, whose boxes refuse more than 65,536
// characters; so the window's upload thread takes it, as the window starts
// it, its lines narrated into a real status box.
Figure measureStallOnSlowReaderOnUploadThread()
{
    testsupport::RecordingDevice device(slowReaderAtTheDevice());
    QTextEdit box;
    box.show();
    // The handlers below hold references to the box and these flags, which are declared before
    // `upload` so that they outlive it.
    bool finished = false;
    bool failed = true;
    BackgroundUpload upload(&box, BackgroundUpload::Handlers{
                                      [&](const std::u16string& text, COLORBOX color) {
                                          string_to_textbox(QString::fromStdU16String(text), &box, color, false);
                                      },
                                      [](int) {},
                                      [&](bool uploadFailed, const UploadFailure&) {
                                          failed = uploadFailed;
                                          finished = true;
                                      },
                                  });
    // Letters and digits: the body is the fields' own bytes.
    const QString half(static_cast<qsizetype>(LargeUpload / 2), QLatin1Char('a'));
    std::vector<double> stalls;
    std::size_t ended = 0;
    for (int rep = 0; rep < StallRepetitions; ++rep) {
        box.clear();
        // Left true from the run before, it would let longestStall quit at the first tick after
        // the click.
        finished = false;
        // Converting the two fields, 4,194,304 characters each, happens on the event loop's thread
        // and so is part of the stall measured.
        auto click = [&] {
            std::string ssid;
            std::string pass;
            str16_to_str8(half.toStdU16String(), ssid);
            str16_to_str8(half.toStdU16String(), pass);
            string_to_textbox(QStringLiteral("Sending network login to Korvel ..."), &box, BLUE, false);
            upload.start({{"ssid", std::move(ssid)}, {"password", std::move(pass)}});
        };
        stalls.push_back(longestStall(click, [&] { return finished; }));
        if (failed || !device.waitForConnections(++ended)) {
            throw std::runtime_error("the 8-MiB upload to the slow reader did not succeed");
        }
    }
    const std::size_t bytes = device.connections().back().bytes.size();
    Figure figure{"window's upload thread: the same, 8 MiB to a slow reader", over(stalls, StallGoal), atMost(1.0), {}};
    figure.detail = stallDetail(stalls, std::to_string(bytes) + " bytes at 8 KiB a millisecond");
    return figure;
}

// --- Off the device's network --------------------------------------------------------------------

// In a namespace of its own where this PC is on 10.77.0.0/24 with a default
// route through a neighbour that never answers.
Figure measureGatewayFailure()
{
    // Must stand before the packet counter is read and the first click is made; the window,
    // declared later, is gone before the network is.
    testsupport::ScratchNetwork network;
    for (const char* command :
         {"ip link set lo up",
          "for f in /proc/sys/net/ipv6/conf/all/disable_ipv6 /proc/sys/net/ipv6/conf/default/disable_ipv6; do "
          "[ ! -e $f ] || echo 1 > $f; done",
          "ip link add kv0 type veth peer name kv1", "ip link set kv1 up", "ip addr add 10.77.0.1/24 dev kv0",
          "ip link set kv0 up", "ip route add default via 10.77.0.2"}) {
        if (!network.run(command)) {
            throw std::runtime_error(std::string("cannot build the gateway network: ") + command);
        }
    }
    ShownWindow shown;
    const std::uint64_t sentBefore = network.transmittedPackets("kv0");
    const std::vector<std::vector<double>> times =
        inTurns(GatewayRepetitions, GatewayClicksPerRepetition, {[&] { return shown.clickUntil(FailureLine); }});
    // Covers the untimed first call of inTurns as well: 1 + 9 x 20 = 181 clicks.
    const std::uint64_t sent = network.transmittedPackets("kv0") - sentBefore;
    const double timeout = std::chrono::duration<double>(ConnectTimeout).count();
    Figure figure{
        "window: click to failure line, route through a gateway, / 1 ms", over(times[0], GatewayGoal), atMost(1.0), {}};
    char share[32];
    // The median as a share of the connect time-out; far below 1, it means that the failure came
    // without sitting the time-out out.
    std::snprintf(share, sizeof share, "%.1e", summarise(times[0]).median / timeout);
    figure.detail = "failure line after " + formatSeconds(summarise(times[0]).median) + " (" + share +
                    " x ConnectTimeout); packets out of the veth meanwhile: " + std::to_string(sent);
    return figure;
}

// --- Success ---------------------------------------------------------------------------------------

std::vector<Figure> measureSuccessCost()
{
    testsupport::RecordingDevice device(testsupport::RecordingDevice::atDeviceAddress());
    ShownWindow shown;
    const std::string request =
        buildPostRequest(std::string(DeviceAddress), std::string(UploadPath),
                         {{"ssid", "HomeNet-5G"}, {"password", "correct horse battery staple"}});
    const sockaddr_in endpoint = deviceEndpoint();
    std::size_t ended = 0;
    // Wraps an upload so that the device has seen its connection end before the next one starts,
    // and neither contender runs into the other's remains. The wait lies outside the seconds
    // returned. Both wrappers share `ended`, since they use the same device; with 1 + 9 x 50 = 451
    // uploads each it reaches 902. `upload` is captured by copy because the parameter is gone once
    // the wrapper is returned.
    auto alone = [&](auto upload) {
        return [&, upload] {
            const double seconds = upload();
            if (!device.waitForConnections(++ended)) {
                throw std::runtime_error("the recording device did not see the connection end");
            }
            return seconds;
        };
    };
    const SideBySide times = sideBySide(SuccessRepetitions, SuccessClicksPerRepetition,
                                        alone([&] { return shown.clickUntil(SuccessLine); }), alone([&] {
                                            // Asks for both the route lookup and the wait for the
                                            // acknowledgement, so that the floor takes the network
                                            // steps the window's upload takes.
                                            return bareUploadSeconds(endpoint, request, {true, true});
                                        }));
    // The last connection is the window's: repetition 8, turn 49 starts at 57 % 2 = 1, the floor,
    // and ends with 0, the window. With counts that make the last sum even, the floor's own
    // request would be compared here instead.
    if (device.connections().back().bytes != request) {
        throw std::runtime_error("the device did not get the request the window was to send");
    }
    Figure ratio{"window: click to success line vs bare route lookup + connect + send + ack + close",
                 times.ratios(),
                 std::nullopt,
                 {}};
    ratio.detail = "the window " + formatSeconds(summarise(times.subject).median) + ", the bare floor " +
                   formatSeconds(summarise(times.floor).median) + " (to " + std::string(DeviceAddress) + " on lo)";
    Figure cost{"window: what it adds over that floor / 1 ms", {}, below(1.0), {}};
    std::vector<double> added;
    for (std::size_t rep = 0; rep < times.subject.size(); ++rep) {
        // Subtracts within one repetition, where both ran under the same conditions: 0.9 ms
        // against a floor of 0.3 ms adds 0.6 ms, a ratio of 0.6.
        added.push_back(times.subject[rep] - times.floor[rep]);
        cost.ratios.push_back(added.back() / SuccessCostGoal);
    }
    cost.detail = "adds " + formatSeconds(summarise(added).median) +
                  ": the click, the upload thread, the seven lines queued to the box and drawn into it";
    return {ratio, cost};
}

// One status line into the window's own box, as the window writes each line
// of an upload, and the same with the repaint it causes.
Figure measureStatusLine()
{
    ShownWindow shown;
    const QString line = QStringLiteral("Connecting to Korvel!!");
    int written = 0;
    auto write = [&](bool paint) {
        // `written` is shared by both contenders and counts their untimed calls too. The box is
        // emptied before calls 11, 22 and so on, ahead of the clock's start, so the clearing and
        // its repaint are not timed.
        if (++written % 11 == 0) {
            shown.box->clear();  // a failure clears it after its eleventh line
            QCoreApplication::processEvents();
        }
        const auto start = Clock::now();
        string_to_textbox(line, shown.box, BLUE, false);
        if (paint) {
            QCoreApplication::processEvents();
        }
        return secondsSince(start);
    };
    const std::vector<std::vector<double>> times =
        inTurns(SuccessRepetitions, 200, {[&] { return write(true); }, [&] { return write(false); }});
    Figure figure{
        "window: one status line into its box and its repaint, / 1 ms", over(times[0], 1e-3), std::nullopt, {}};
    figure.detail = "the line and its repaint " + formatSeconds(summarise(times[0]).median) + ", the line alone " +
                    formatSeconds(summarise(times[1]).median);
    return figure;
}

}  // namespace

std::vector<Figure> measureLiveUpload()
{
    // Uploads go to the device's real address, so outside a private namespace they could reach an
    // actual device. An empty list tells the caller that nothing was measured.
    if (!testsupport::inPrivateNetworkNamespace() || !testsupport::isAddressOfThisMachine(DeviceAddress)) {
        std::printf(
            "(skipped: needs a private network namespace with %s on loopback; run it through "
            "scripts/in-private-netns.sh)\n",
            std::string(DeviceAddress).c_str());
        return {};
    }
    // Comes after the notice above, which has to be seen. The figures are only returned, so they
    // can be printed once the destructor has restored standard output, which it also does when a
    // measurement throws.
    QuietStandardOutput quiet;
    std::vector<Figure> figures;
    for (Figure& figure : measureSuccessCost()) {
        figures.push_back(std::move(figure));
    }
    figures.push_back(measureGatewayFailure());
    figures.push_back(measureStatusLine());
    figures.push_back(measureStallOnSlowReaderThroughWindow());
    figures.push_back(measureStallOnSlowReaderOnUploadThread());
    figures.push_back(measureStallOnSilentDevice());
    return figures;
}

}  // namespace bench
