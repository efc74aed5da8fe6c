// The real program in a real X session (Xvfb), driven by keyboard through
// xdotool as a user would, uploading to a stand-in device at the device's
// own address. Runs only inside a private network namespace that has
// 192.168.4.1 on loopback (scripts/in-private-netns.sh sets one up).

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "devicelink/devicetarget.h"
#include "devicelink/formrequest.h"
#include "tests/support/netnamespace.h"
#include "tests/support/rawdevices.h"

using namespace std::chrono_literals;

namespace {

// A private X server on a display number it picks itself.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        server_.setProgram(QStringLiteral("Xvfb"));
        server_.setArguments({"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x800x24"});
        server_.start();
        if (server_.waitForReadyRead(20000)) {
            name_ = QLatin1Char(':') + QString::fromLatin1(server_.readLine().trimmed());
        }
    }
    ~VirtualDisplay()
    {
        server_.terminate();
        server_.waitForFinished(5000);
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    QString name() const { return name_; }  // empty when the server did not start

private:
    QProcess server_;
    QString name_;
};

// Under the sanitizer stage, LeakSanitizer checks the program when it ends.
// Qt's X platform keeps a buffer of libdbus's until then (a session bus is
// looked for), which is none of the program's: that one is let pass.
QString leakSuppressions(const QString& folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("lsan-suppressions.txt"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("leak:libdbus-1.so\n");
    }
    QString options = qEnvironmentVariable("LSAN_OPTIONS");
    return (options.isEmpty() ? QString() : options + QLatin1Char(':')) +
           QStringLiteral("print_suppressions=0:suppressions=") + path;
}

QProcessEnvironment sessionEnvironment(const QString& display, const QString& runtimeDir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LSAN_OPTIONS"), leakSuppressions(runtimeDir));
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    return environment;
}

// One xdotool command on `display`; its standard output, or nothing on failure.
std::optional<QString> xdotool(const QString& display, const QStringList& arguments)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(20000) || tool.exitCode() != 0) {
        tool.kill();
        tool.waitForFinished();
        return std::nullopt;
    }
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

// What standard output the program is started with.
struct OutputSetUp {
    const char* name;
    std::function<void(int pipeWrite)> inChild;  // runs in the program's process before exec
    bool headReadsOneByte;                       // a `head -c 1` reads the pipe
    bool pipeKeptUnread;                         // the test holds the read end and never reads
    int uploads;
};

void PrintTo(const OutputSetUp& setUp, std::ostream* out)
{
    *out << setUp.name;
}

class ProgramSession : public testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::inPrivateNetworkNamespace()) {
            GTEST_SKIP() << "needs a private network namespace; run the suite through scripts/test.sh";
        }
        ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
        for (const char* name : {"cadelle.ico", "logo.png"}) {
            ASSERT_TRUE(QFile::copy(QStringLiteral(KORVEL_ASSET_DIR "/") + QString::fromLatin1(name),
                                    folder.filePath(QString::fromLatin1(name))));
        }
    }

    void start(const std::function<void()>& inChild, const QString& path = QStringLiteral(KORVEL_PROGRAM),
               const QString& workingDirectory = QString())
    {
        program.setWorkingDirectory(workingDirectory.isEmpty() ? folder.path() : workingDirectory);
        program.setProcessEnvironment(sessionEnvironment(display.name(), runtime.path()));
        program.setStandardOutputFile(QProcess::nullDevice());
        program.setChildProcessModifier(inChild);
        program.start(path, {});
        ASSERT_TRUE(program.waitForStarted());
        window = xdotool(display.name(), {"search", "--sync", "--name", "^Korvel Updater$"})
                     .value_or(QString())
                     .section('\n', 0, 0);
        ASSERT_FALSE(window.isEmpty()) << "no window";
        ASSERT_TRUE(xdotool(display.name(), {"windowfocus", "--sync", window}));
    }

    void keys(const QStringList& names)
    {
        ASSERT_TRUE(xdotool(display.name(), QStringList{"key", "--delay", "20"} + names));
    }
    void type(const QString& text) { ASSERT_TRUE(xdotool(display.name(), {"type", "--delay", "20", text})); }

    // Enter in the password box sends; pressed again once the last upload
    // has reached the device, until `count` have.
    void uploadTimes(const testsupport::RecordingDevice& device, std::size_t count)
    {
        std::size_t presses = 0;
        for (std::size_t done = 0; done < count; ++presses) {
            ASSERT_LT(presses, count + 20) << "Enter in the password box stopped sending after " << done;
            ASSERT_NO_FATAL_FAILURE(keys({"Return"}));
            // Pressed while the window was still finishing the last one: again.
            if (device.waitForConnections(done + 1, 2s)) {
                ++done;
            }
            ASSERT_EQ(program.state(), QProcess::Running) << "after " << done << " uploads";
        }
    }

    // Exit Application, reached by the keys `toExit` and answered Yes.
    void exitWithYes(const QStringList& toExit)
    {
        keys(toExit + QStringList{"space"});
        const QString question = xdotool(display.name(), {"search", "--sync", "--name", "^Exit Application$"})
                                     .value_or(QString())
                                     .section('\n', 0, 0);
        ASSERT_FALSE(question.isEmpty()) << "Exit asks first";
        ASSERT_TRUE(xdotool(display.name(), {"windowfocus", "--sync", question}));
        keys({"Return"});
        ASSERT_TRUE(program.waitForFinished(20000)) << "Exit answered Yes ends the program";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }

    VirtualDisplay display;
    QTemporaryDir folder;
    QTemporaryDir runtime;
    QProcess program;
    QString window;
};

class TheRealProgram : public ProgramSession, public testing::WithParamInterface<OutputSetUp> {};

std::string expectedRequest(const std::string& ssid, const std::string& pass)
{
    return buildPostRequest(std::string(DeviceAddress), std::string(UploadPath), {{"ssid", ssid}, {"password", pass}});
}

TEST_P(TheRealProgram, KeepsWorkingWhateverItsStandardOutputAndEveryUploadArrives)
{
    const OutputSetUp& setUp = GetParam();
    testsupport::RecordingDevice device(testsupport::RecordingDevice::atDeviceAddress());

    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    QProcess head;
    if (setUp.headReadsOneByte) {
        head.setChildProcessModifier([read = ends[0]] { ::dup2(read, STDIN_FILENO); });
        head.setStandardOutputFile(QProcess::nullDevice());
        head.start(QStringLiteral("head"), {"-c", "1"});
        ASSERT_TRUE(head.waitForStarted());
    }
    start([&setUp, write = ends[1]] { setUp.inChild(write); });
    if (std::string(setUp.name) == "closed") {
        // Else the first file or connection the program opens takes number 1.
        EXPECT_EQ(QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/1").arg(program.processId())).toStdString(),
                  "/dev/null");
    }
    ::close(ends[1]);
    if (!setUp.pipeKeptUnread) {
        ::close(ends[0]);
    }

    // Tab to the name, Enter moves on to the password.
    keys({"Tab", "Tab", "Tab"});
    type(QStringLiteral("HomeNet"));
    keys({"Return"});
    type(QStringLiteral("hunter2"));
    uploadTimes(device, static_cast<std::size_t>(setUp.uploads));

    const auto received = device.connections();
    ASSERT_EQ(received.size(), static_cast<std::size_t>(setUp.uploads));
    for (const auto& connection : received) {
        ASSERT_EQ(connection.bytes, expectedRequest("HomeNet", "hunter2"));
    }
    exitWithYes({"shift+Tab", "shift+Tab"});  // from the password box
    if (setUp.pipeKeptUnread) {
        ::close(ends[0]);
    }
    head.waitForFinished(5000);
}

// Installed as the package lays it out: bin/korvel-updater beside
// share/korvel-updater with the pictures, started from a folder without them.
TEST_F(ProgramSession, FindsItsPicturesInTheInstalledDataFolderFromAnyWorkingDirectory)
{
    const QTemporaryDir prefix;
    const QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir(prefix.path()).mkpath(QStringLiteral("bin")));
    ASSERT_TRUE(QDir(prefix.path()).mkpath(QStringLiteral("share/korvel-updater")));
    const QString installed = prefix.filePath(QStringLiteral("bin/korvel-updater"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KORVEL_PROGRAM), installed));
    for (const char* name : {"cadelle.ico", "logo.png"}) {
        ASSERT_TRUE(QFile::copy(folder.filePath(QString::fromLatin1(name)),
                                prefix.filePath(QStringLiteral("share/korvel-updater/") + QString::fromLatin1(name))));
    }
    start([] {}, installed, elsewhere.path());
    exitWithYes({"Tab", "Tab"});  // from About, which has the focus at start
}

INSTANTIATE_TEST_SUITE_P(
    StandardOutputs, TheRealProgram,
    testing::Values(
        // Closed: without care descriptor 1 became the X connection.
        OutputSetUp{"closed", [](int) { ::close(STDOUT_FILENO); }, false, false, 5},
        // Its reader goes after one byte: SIGPIPE used to end the program.
        OutputSetUp{"headOneByte", [](int write) { ::dup2(write, STDOUT_FILENO); }, true, false, 20},
        // Never read: the pipe fills after some 280 uploads' lines.
        OutputSetUp{"neverRead", [](int write) { ::dup2(write, STDOUT_FILENO); }, false, true, 400}),
    [](const testing::TestParamInfo<OutputSetUp>& row) { return std::string(row.param.name); });

}  // namespace
