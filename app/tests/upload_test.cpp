// The whole upload through the real window, against stand-in devices at the
// device's own address. Runs only inside a private network namespace that
// has 192.168.4.1 on loopback (scripts/in-private-netns.sh sets one up).

#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "app/tests/windowfixture.h"
#include "devicelink/devicetarget.h"
#include "devicelink/formrequest.h"
#include "tests/qtmain/stdoutcapture.h"
#include "tests/support/fdcount.h"
#include "tests/support/netnamespace.h"
#include "tests/support/rawdevices.h"
#include "text/textconv.h"

namespace {

// The defaulted comparison covers text and colour, so a line with the right words in the wrong
// colour fails a test.
struct LogLine {
    QString text;
    QColor colour;
    bool operator==(const LogLine&) const = default;
};

// GoogleTest finds this by its name and argument type and uses it in failure messages; blue, for
// example, prints as #0000ff.
void PrintTo(const LogLine& line, std::ostream* out)
{
    *out << '"' << line.text.toStdString() << "\" in " << line.colour.name().toStdString();
}

const QColor Blue(0, 0, 255);
const QColor Red(255, 0, 0);
const QColor Black(0, 0, 0);
const QColor Green(0, 128, 0);

// The seven lines of a successful upload.
const std::vector<LogLine> SuccessTrace{
    {"Sending network login to Korvel ...", Blue},   {"Initializing connection to Korvel!!", Blue},
    {"Validating connection to Korvel?", Blue},      {"Connecting to Korvel!!", Blue},
    {"Sending network info to Korvel!!", Blue},      {"Closing connection to Korvel!!", Blue},
    {"Successful upload...run update now!!", Green},
};

// Everything standard output gets from an upload whose connect fails with
// `error`; the box keeps the last two lines.
std::vector<LogLine> connectFailureTrace(int error)
{
    // The window runs in this same process, so strerror gives both sides the same wording whatever
    // the locale is.
    const QString systemText = QString::fromLocal8Bit(std::strerror(error));
    return {
        {"Sending network login to Korvel ...", Blue},
        {"Initializing connection to Korvel!!", Blue},
        {"Validating connection to Korvel?", Blue},
        {"Connecting to Korvel!!", Blue},
        {"Failed to connect to Korvel!!", Red},
        {"192.168.4.1", Black},
        {systemText, Red},
        {"Error sending LOGIN data to Korvel!!", Red},
        {"Verify network connection and try again.", Blue},
        {"Error uploading data ...324", Red},
        {"Failed to connect to Korvel!! 192.168.4.1: " + systemText, Red},
    };
}

// Standard output carries no colours, so only the text is kept, as UTF-8 with a line feed after
// each line.
std::string bytesOf(const std::vector<LogLine>& lines)
{
    std::string text;
    for (const LogLine& line : lines) {
        text += line.text.toStdString() + "\n";
    }
    return text;
}

// Tests fill the boxes with type(), start an upload by click or key, and wait for button4 to be
// enabled again, which is the sign that the upload has ended. A device has to be listening before
// the click, since the connection is tried straight away.
class UploadThroughTheWindow : public testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp also keeps the test body from running, so nothing is sent to the
        // device address on an ordinary network.
        if (!testsupport::inPrivateNetworkNamespace()) {
            GTEST_SKIP() << "needs a private network namespace; run the suite through scripts/test.sh";
        }
        if (!testsupport::isAddressOfThisMachine(DeviceAddress)) {
            GTEST_SKIP() << DeviceAddress << " is not on loopback in this namespace";
        }
        window.show();
    }

    void type(const QString& ssid, const QString& pass)
    {
        auto* name = control<QLineEdit>(window, "networkID");
        auto* secret = control<QLineEdit>(window, "password");
        // Both boxes are emptied first because typed text is added to what is there, and some
        // tests upload twice through one window.
        name->clear();
        secret->clear();
        typeInto(name, ssid);
        typeInto(secret, pass);
    }

    void clickEnterNetworkInfo() { QTest::mouseClick(control<QPushButton>(window, "button4"), Qt::LeftButton); }
    bool uploadRunning() { return !control<QPushButton>(window, "button4")->isEnabled(); }
    // The upload runs on its own thread; the window is live meanwhile.
    void waitForUploadToEnd()
    {
        // This relies on the click having disabled the button before it returns; otherwise the
        // condition would hold at once and the wait would end before the upload.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !uploadRunning(); }, 20000));
    }
    void clickAndWait()
    {
        clickEnterNetworkInfo();
        waitForUploadToEnd();
    }
    bool logShows(const QString& line)
    {
        return control<QTextEdit>(window, "RunTextBox")->toPlainText().contains(line);
    }
    bool runEnabled() { return control<QPushButton>(window, "button6")->isEnabled(); }

    // Each line of the status box with the colour of its first character.
    std::vector<LogLine> logLines()
    {
        std::vector<LogLine> lines;
        const QTextDocument* document = control<QTextEdit>(window, "RunTextBox")->document();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            if (block.text().isEmpty() && !block.next().isValid()) {
                break;  // the empty block behind the last line feed
            }
            // charFormat() describes the character before the cursor, so the cursor moves one step
            // into the line to read the colour of its first character.
            const QTextCursor cursor(block);
            QTextCursor first(cursor);
            first.movePosition(QTextCursor::NextCharacter);
            lines.push_back({block.text(), first.charFormat().foreground().color()});
        }
        return lines;
    }

    // Uses the project's own converter and form builder, so a comparison checks that the typed
    // text reaches them unchanged, not the encoding itself.
    static std::string expectedRequest(const QString& ssid, const QString& pass)
    {
        std::string ssidBytes;
        std::string passwordBytes;
        str16_to_str8(ssid.toStdU16String(), ssidBytes);
        str16_to_str8(pass.toStdU16String(), passwordBytes);
        return buildPostRequest(std::string(DeviceAddress), std::string(UploadPath),
                                {{"ssid", ssidBytes}, {"password", passwordBytes}});
    }

    // The order of these two matters: members are built from top to bottom, and the window needs
    // the pictures in the working directory when it is made. They are destroyed in reverse, so the
    // folder outlives the window.
    AssetFolder assets;
    MyForm window;
};

TEST_F(UploadThroughTheWindow, TypedFieldsReachTheDeviceAndRunOpensItsUpdatePage)
{
    testsupport::RecordingDevice device(testsupport::RecordingDevice::atDeviceAddress());

    // Mixes letters outside ASCII with a backslash and with the characters that separate or escape
    // form fields (&, =, + and %), which would split or alter a value if sent raw.
    const QString ssid = QStringLiteral("Caf\u00E9 \\ Net&=+%~");
    const QString pass = QStringLiteral("p\u00E4ss w\u20AC rd\\&=+%#\"'");
    type(ssid, pass);
    StdoutCapture output;
    clickAndWait();

    ASSERT_TRUE(device.waitForConnections(1));
    const testsupport::RecordedConnection received = device.connections().at(0);
    EXPECT_EQ(received.bytes, expectedRequest(ssid, pass));
    // The upload must close its end of the connection, not just stop sending.
    EXPECT_TRUE(received.peerClosed);

    EXPECT_EQ(logLines(), SuccessTrace);
    EXPECT_EQ(output.text(), bytesOf(SuccessTrace));
    // The bytes are "w" and the euro sign in UTF-8, a piece that occurs in the password but not in
    // the network name.
    EXPECT_EQ(output.text().find("w\xE2\x82\xAC"), std::string::npos) << "the password never reaches stdout";
    EXPECT_TRUE(runEnabled());
    // Keyboard focus moves only within an active window, so it is activated before the Tab key is
    // tried.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    control<QWidget>(window, "button4")->setFocus();
    QTest::keyClick(control<QWidget>(window, "button4"), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), control<QWidget>(window, "button6"))
        << "an enabled Run joins the tab cycle before the status box";

    // Has to exist before Run is clicked, since it takes over http addresses that would otherwise
    // go to the desktop's browser.
    BrowserRecorder browser;
    QTest::mouseClick(control<QPushButton>(window, "button6"), Qt::LeftButton);
    ASSERT_EQ(browser.opened.size(), 1u);
    EXPECT_EQ(browser.opened[0], QUrl(QStringLiteral("http://192.168.4.1/update")));
}

TEST_F(UploadThroughTheWindow, WithNoDeviceTheLogKeepsOnlyTheFailureLineAndItsCause)
{
    StdoutCapture output;
    type(QStringLiteral("HomeNet"), QStringLiteral("hunter2"));
    clickAndWait();

    // Nothing listens on the port and the address is on loopback, so the kernel refuses the
    // connection immediately.
    const std::vector<LogLine> trace = connectFailureTrace(ECONNREFUSED);
    EXPECT_EQ(output.text(), bytesOf(trace));
    // Standard output gets all eleven lines of the trace, while the box is left with only the last
    // two.
    EXPECT_EQ(logLines(), std::vector<LogLine>(trace.end() - 2, trace.end())) << "the failure line, then its cause";
    EXPECT_EQ(output.text().find("hunter2"), std::string::npos);
    EXPECT_FALSE(runEnabled());
}

TEST_F(UploadThroughTheWindow, LogGrowsAcrossUploadsUntilAFailureAndRunStaysEnabled)
{
    {
        // The inner scope ends the device's life before the last click, so that upload finds
        // nobody listening.
        testsupport::RecordingDevice device(testsupport::RecordingDevice::atDeviceAddress());

        type(QStringLiteral("LongNetworkName"), QStringLiteral("first"));
        clickAndWait();
        // An empty password is allowed and is still sent as a field, with an empty value.
        type(QStringLiteral("Short"), QString());
        clickAndWait();

        ASSERT_TRUE(device.waitForConnections(2));
        EXPECT_EQ(device.connections().at(1).bytes, expectedRequest(QStringLiteral("Short"), QString()))
            << "nothing of the first click's text remains";
        // Two successes give fourteen lines, since a new upload adds to the log and does not clear
        // it.
        std::vector<LogLine> twice = SuccessTrace;
        twice.insert(twice.end(), SuccessTrace.begin(), SuccessTrace.end());
        EXPECT_EQ(logLines(), twice);
        EXPECT_TRUE(runEnabled());
    }

    clickAndWait();  // the device is gone now
    ASSERT_FALSE(logLines().empty());
    // With the failure line in front, the fourteen earlier lines must have been cleared.
    EXPECT_EQ(logLines().front(), (LogLine{"Error uploading data ...324", Red}));
    EXPECT_TRUE(runEnabled()) << "nothing disables Run again";
}

TEST_F(UploadThroughTheWindow, EnterInThePasswordBoxSendsWhatWasTypedExactly)
{
    testsupport::RecordingDevice device(testsupport::RecordingDevice::atDeviceAddress());

    // No-break spaces and the Unicode line and paragraph separators are easily turned into plain
    // spaces or line breaks on the way through text widgets, and the password's outer spaces would
    // be lost to trimming.
    const QString ssid = QStringLiteral("Caf\u00E9\u00A0Net\u2028x\u2029y");
    const QString pass = QStringLiteral(" pass\u00A0word ");
    type(ssid, pass);
    QTest::keyClick(control<QLineEdit>(window, "password"), Qt::Key_Return);
    waitForUploadToEnd();
    ASSERT_TRUE(device.waitForConnections(1));
    EXPECT_EQ(device.connections().at(0).bytes, expectedRequest(ssid, pass));
    EXPECT_EQ(logLines(), SuccessTrace);
}

TEST_F(UploadThroughTheWindow, LongPastedFieldsArriveWholeAndARefusedHugePasteChangesNothing)
{
    testsupport::RecordingDevice device(testsupport::RecordingDevice::atDeviceAddress());

    const QString name(65536, QLatin1Char('n'));  // the longest text a box takes
    const QString pass(40000, QLatin1Char('p'));  // beyond the toolkit's default of 32,767
    // 1,048,576 characters, far above the 65,536 a box takes.
    const QString huge(1 << 20, QLatin1Char('h'));
    for (const auto& [box, text] : {std::pair{"networkID", name}, std::pair{"password", pass}}) {
        auto* entry = control<QLineEdit>(window, box);
        entry->setFocus();
        // The fitting text goes first and the huge one second, into the same box. If the second
        // paste were cut to size or replaced the first, the request would no longer match.
        for (const QString& pasted : {text, huge}) {
            QApplication::clipboard()->setText(pasted);
            QTest::keyClick(entry, Qt::Key_V, Qt::ControlModifier);
        }
    }
    clickAndWait();
    ASSERT_TRUE(device.waitForConnections(1));
    EXPECT_EQ(device.connections().at(0).bytes, expectedRequest(name, pass));
    ASSERT_FALSE(logLines().empty());
    EXPECT_EQ(logLines().back(), SuccessTrace.back());
}

// Counts what a window paints.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        // Returning false passes the event on, so the window still paints while it is being
        // counted.
        return false;
    }
};

std::size_t threadCount()
{
    // Linux lists one entry here for each thread of the process.
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

TEST_F(UploadThroughTheWindow, WhileTheDeviceNeverAnswersTheWindowStaysLiveAndTakesNoSecondUpload)
{
    testsupport::UnresponsivePeer device(std::string(DeviceAddress), DevicePort);
    auto* enter = control<QPushButton>(window, "button4");
    PaintCounter painted;
    window.installEventFilter(&painted);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        // update() only asks for a repaint, which is delivered by the event loop, so the paint
        // count rises only while the window is live.
        window.update();
    });
    timer.start(10);

    StdoutCapture output;
    type(QStringLiteral("HomeNet"), QStringLiteral("hunter2"));
    clickEnterNetworkInfo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return logShows(QStringLiteral("Connecting to Korvel!!")); }, 5000))
        << "the progress lines show while the upload waits";
    const int ticksBefore = ticks;
    const int paintsBefore = painted.paints;
    // Leaves the 10 ms timer room for about twenty ticks, so a slow machine still gets past the
    // counts taken before.
    QTest::qWait(200);
    EXPECT_GT(ticks, ticksBefore) << "a timer keeps firing";
    EXPECT_GT(painted.paints, paintsBefore) << "the window repaints";
    EXPECT_FALSE(enter->isEnabled());
    EXPECT_EQ(window.cursor().shape(), Qt::BusyCursor);

    bool aboutShown = false;
    // Set up before the click because the click returns only after the About box has been closed;
    // nothing could answer the box from the line after it.
    answerNextMessageBox(QMessageBox::Ok, [&](QMessageBox&) { aboutShown = true; });
    QTest::mouseClick(control<QPushButton>(window, "aboutButton"), Qt::LeftButton);
    EXPECT_TRUE(aboutShown);
    EXPECT_TRUE(uploadRunning()) << "About opened and closed during the wait";

    // Both ways of starting an upload are tried while one is running, the button and the Enter
    // key.
    QTest::mouseClick(enter, Qt::LeftButton);
    QTest::keyClick(control<QLineEdit>(window, "password"), Qt::Key_Return);
    waitForUploadToEnd();
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);

    // The connection attempt gets no reply at all, so it ends with a timeout, unlike the refusal
    // seen when no device is there.
    const std::vector<LogLine> trace = connectFailureTrace(ETIMEDOUT);
    QTest::qWait(100);  // a second upload, had one been queued, would have begun by now
    EXPECT_EQ(output.text(), bytesOf(trace)) << "complete, in order, and only once";
    EXPECT_EQ(logLines(), std::vector<LogLine>(trace.end() - 2, trace.end()));
}

// `end` is called from inside the running event loop and has to bring that loop to its end.
struct EndDuringUpload {
    const char* name;
    std::function<void(MyForm&)> end;
};

TEST_F(UploadThroughTheWindow, ClosingOrExitDuringTheWaitEndsAtOnceLeavingNoSocketOrThread)
{
    const std::vector<EndDuringUpload> ways{
        {"close box", [](MyForm& form) { form.close(); }},
        {"Exit answered Yes",
         [](MyForm& form) {
             // The answer is arranged first, since the click on Exit opens a box that holds up
             // this call until it is answered.
             answerNextMessageBox(QMessageBox::Yes);
             control<QPushButton>(form, "button3")->click();
         }},
    };
    // Lives outside the loop so that its own sockets are part of both descriptor counts and cancel
    // out.
    testsupport::UnresponsivePeer device(std::string(DeviceAddress), DevicePort);
    window.hide();  // the form below is the program's only window
    for (const EndDuringUpload& way : ways) {
        MyForm form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        // Whatever the toolkit starts in its first message loop, it starts here.
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
        // Counted after the first event loop and before the click, so any difference later comes
        // from the upload.
        const std::size_t descriptors = testsupport::openFileDescriptorCount();
        const std::size_t threads = threadCount();
        QTest::mouseClick(control<QPushButton>(form, "button4"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return control<QTextEdit>(form, "RunTextBox")->toPlainText().contains("Connecting to Korvel!!"); },
            5000));

        QElapsedTimer clock;
        clock.start();
        // Queued so that it runs inside exec(). Closing the form before the loop had started would
        // leave nothing to end the loop.
        QTimer::singleShot(0, &form, [&] { way.end(form); });
        EXPECT_EQ(QApplication::exec(), 0) << way.name;
        EXPECT_LT(clock.elapsed(), 1000) << way.name << ": the upload's 5-s wait is cut short";
        EXPECT_FALSE(form.isVisible()) << way.name;
        // The form is still alive here, so the socket and the thread must be gone by the time the
        // loop ends, not only after the form's destructor.
        EXPECT_EQ(testsupport::openFileDescriptorCount(), descriptors) << way.name << ": the socket is closed";
        EXPECT_EQ(threadCount(), threads) << way.name << ": the upload's thread is gone";
    }
}

}  // namespace
