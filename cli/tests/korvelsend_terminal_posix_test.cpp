// korvel-send on a real pseudo-terminal: the password prompt that shows
// nothing typed and always gives the terminal back its echo, colours only
// where they are wanted; and standard output closed at start.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "cli/tests/programrun.h"
#include "cli/tests/received.h"
#include "devicelink/devicetarget.h"
#include "devicelink/formrequest.h"
#include "tests/support/rawdevices.h"

namespace {

using namespace std::chrono_literals;
using clitest::received;
using testsupport::RecordingDevice;

const std::string Loopback = "127.0.0.1";

std::string deviceArgument(const RecordingDevice& device)
{
    return Loopback + ":" + std::to_string(device.port());
}

// The exact bytes a test expects at the device. The host goes in without the port, unlike in
// deviceArgument.
std::string requestFor(const std::string& ssid, const std::string& password)
{
    return buildPostRequest(Loopback, std::string(UploadPath), {{"ssid", ssid}, {"password", password}});
}

// A failed tcgetattr counts as echo off.
bool echoIsOn(int terminal)
{
    termios settings{};
    return ::tcgetattr(terminal, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

// korvel-send with the terminal as its controlling terminal and standard
// input, output and error. The test keeps the terminal's own side open too,
// to look at its settings after the program has gone.
class TerminalRun {
public:
    explicit TerminalRun(const std::vector<std::string>& arguments)
    {
        termios settings{};
        ::cfmakeraw(&settings);
        // Echo starts switched on, so a test can tell that the program turned it off and later put
        // it back. ICANON hands input over by the line.
        settings.c_lflag |= ECHO | ICANON | ISIG | ECHOE | ECHOK;
        settings.c_iflag |= ICRNL;
        // The terminal turns each "\n" the program writes into "\r\n", which is why the expected
        // texts below end in "\r\n".
        settings.c_oflag |= OPOST | ONLCR;
        if (::openpty(&master_, &terminal_, nullptr, &settings, nullptr) != 0) {
            throw std::runtime_error("openpty failed");
        }
        // Built before the fork, so that the child has little left to do but system calls. The
        // pointers borrow from KorvelSend and from arguments, which both outlive the execv call.
        std::vector<char*> argv{const_cast<char*>(clitest::KorvelSend.c_str())};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        child_ = ::fork();
        // setsid has to come before TIOCSCTTY: only a session leader without a controlling
        // terminal can take one.
        if (child_ == 0) {
            ::setsid();
            ::ioctl(terminal_, TIOCSCTTY, 0);
            for (int fd = 0; fd <= 2; ++fd) {
                ::dup2(terminal_, fd);
            }
            ::close(master_);
            ::execv(clitest::KorvelSend.c_str(), argv.data());
            ::_exit(127);
        }
    }
    ~TerminalRun()
    {
        // A child already reaped by wait() is left alone, since its process number may belong to
        // another process by now. After a failed fork child_ is -1, which kill would take as every
        // process it may signal.
        if (child_ > 0 && !ended_) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        ::close(master_);
        ::close(terminal_);
    }
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    // Reads what the program shows until `text` is among it; false after 20 s.
    bool waitFor(const std::string& text)
    {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // The search covers everything shown so far, so text that arrived earlier or was split
        // over two reads is still found.
        while (shown_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            readSome(100ms);
        }
        return true;
    }

    void type(const std::string& keys)
    {
        // Bytes written to the master side reach the program as typed input, after the terminal's
        // own line handling. A failed ASSERT leaves only this method, not the test that called it.
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    void signal(int number) { ::kill(child_, number); }

    // Waits for the program to end and takes what it still shows; its wait status.
    int wait()
    {
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (::waitpid(child_, &status, WNOHANG) == 0) {
            // Output is taken while waiting, so that the program cannot block on a full terminal
            // buffer and never end.
            readSome(10ms);
            if (std::chrono::steady_clock::now() > deadline) {
                // ended_ stays false, so the destructor kills and reaps the program. As a wait
                // status, -1 is neither an exit nor a signal, so the callers' WIFEXITED and
                // WIFSIGNALED checks fail.
                return -1;
            }
        }
        ended_ = true;
        // The test's own open terminal side keeps the master from reporting an end, so 50 ms
        // without output counts as the end.
        while (readSome(50ms)) {
        }
        return status;
    }

    const std::string& shown() const { return shown_; }
    int terminal() const { return terminal_; }

private:
    // At most one read of up to 4096 bytes. False covers a timeout, an error and an end alike, so
    // callers learn only that nothing was added.
    bool readSome(std::chrono::milliseconds limit)
    {
        pollfd ready{master_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(limit.count())) <= 0) {
            return false;
        }
        char chunk[4096];
        const ssize_t count = ::read(master_, chunk, sizeof chunk);
        if (count <= 0) {
            return false;
        }
        shown_.append(chunk, static_cast<std::size_t>(count));
        return true;
    }

    int master_ = -1;
    int terminal_ = -1;
    pid_t child_ = -1;
    bool ended_ = false;
    std::string shown_;
};

// NO_COLOR as the test says, for the programs it starts.
class NoColorVariable {
public:
    // Changes the test's own environment, which the child inherits through fork and execv, so this
    // object has to exist before the TerminalRun. An empty string sets the variable to empty; only
    // nullptr removes it.
    explicit NoColorVariable(const char* value)
    {
        if (value != nullptr) {
            ::setenv("NO_COLOR", value, 1);
        } else {
            ::unsetenv("NO_COLOR");
        }
    }
    ~NoColorVariable() { ::unsetenv("NO_COLOR"); }
};

TEST(PasswordPrompt, TypedPasswordIsNotShownAndReachesTheDevice)
{
    RecordingDevice device;
    const NoColorVariable noColor(nullptr);
    TerminalRun run({"--ssid", "HomeNet", "--device", deviceArgument(device)});

    ASSERT_TRUE(run.waitFor("Password: ")) << run.shown();
    // Checked as soon as the prompt is seen, so the program has to turn echo off before it shows
    // the prompt.
    EXPECT_FALSE(echoIsOn(run.terminal())) << "echo is on while the password is typed";
    run.type("pty secret\n");
    const int status = run.wait();

    ASSERT_TRUE(WIFEXITED(status)) << run.shown();
    EXPECT_EQ(WEXITSTATUS(status), 0) << run.shown();
    EXPECT_EQ(run.shown().find("pty secret"), std::string::npos) << run.shown();
    EXPECT_NE(run.shown().find("\x1b[32mSuccessful upload...run update now!!\x1b[0m"), std::string::npos)
        << "no green outcome line on the terminal: " << run.shown();
    // The program has gone by now; its last settings can still be read because the test holds the
    // terminal side open.
    EXPECT_TRUE(echoIsOn(run.terminal())) << "the terminal did not get its echo back";
    ASSERT_TRUE(device.waitForConnections(1));
    EXPECT_EQ(received(device), std::vector<std::string>{requestFor("HomeNet", "pty secret")});
}

TEST(PasswordPrompt, EmptyPasswordIsAllowed)
{
    RecordingDevice device;
    TerminalRun run({"--ssid", "OpenCafe", "--device", deviceArgument(device)});
    ASSERT_TRUE(run.waitFor("Password: ")) << run.shown();
    // Enter alone: the request must still go out, with an empty password field.
    run.type("\n");
    const int status = run.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << run.shown();
    ASSERT_TRUE(device.waitForConnections(1));
    EXPECT_EQ(received(device), std::vector<std::string>{requestFor("OpenCafe", "")});
}

TEST(PasswordPrompt, InterruptGivesTheEchoBackAndSendsNothing)
{
    RecordingDevice device;
    TerminalRun run({"--ssid", "HomeNet", "--device", deviceArgument(device)});
    ASSERT_TRUE(run.waitFor("Password: ")) << run.shown();
    // No newline, so the program is still waiting for the rest of the line when the signal comes.
    run.type("half a pass");
    run.signal(SIGINT);
    const int status = run.wait();
    // The program has to die of SIGINT itself; catching it and exiting with a code would fail
    // here.
    ASSERT_TRUE(WIFSIGNALED(status)) << run.shown();
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_TRUE(echoIsOn(run.terminal())) << "the terminal was left without echo";
    // The program has already ended, so no new connection can start; the 200 ms only let the
    // device notice one made earlier.
    EXPECT_FALSE(device.waitForConnections(1, 200ms));
}

// --- Colours ---------------------------------------------------------------------------------

struct ColourCase {
    const char* name;
    const char* noColor;  // the NO_COLOR variable; nullptr: unset
    bool noColorOption;
    bool coloured;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const ColourCase& colourCase, std::ostream* out)
{
    *out << colourCase.name;
}

class ColoursOnATerminal : public testing::TestWithParam<ColourCase> {};

TEST_P(ColoursOnATerminal, OnlyWhenNeitherRefused)
{
    const ColourCase& colourCase = GetParam();
    RecordingDevice device;
    const NoColorVariable noColor(colourCase.noColor);
    // A writable array, because mkstemp replaces the X's in place with the name it chose.
    char passwordFile[] = "/tmp/korvel-send-colour-XXXXXX";
    const int fd = ::mkstemp(passwordFile);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "secret\n", 7), 7);
    ::close(fd);
    // With the password in a file there is no prompt to answer, so the test can go straight to
    // wait().
    std::vector<std::string> arguments{"--ssid",     "HomeNet",  "--password-file",
                                       passwordFile, "--device", deviceArgument(device)};
    if (colourCase.noColorOption) {
        arguments.push_back("--no-color");
    }

    TerminalRun run(arguments);
    // Unlinking waits until the program has ended, since it opens the file by name.
    const int status = run.wait();
    ::unlink(passwordFile);

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << run.shown();
    if (colourCase.coloured) {
        EXPECT_NE(run.shown().find("\x1b[34mSending network login to Korvel ...\x1b[0m\r\n"), std::string::npos)
            << run.shown();
        EXPECT_NE(run.shown().find("\x1b[32mSuccessful upload...run update now!!\x1b[0m\r\n"), std::string::npos)
            << run.shown();
    } else {
        // No escape character at all may appear, which rules out other colours and resets too.
        EXPECT_EQ(run.shown().find('\x1b'), std::string::npos) << run.shown();
        EXPECT_NE(run.shown().find("\r\nSuccessful upload...run update now!!\r\n"), std::string::npos) << run.shown();
    }
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Settings, ColoursOnATerminal,
                         testing::Values(ColourCase{"Default", nullptr, false, true},
                                         ColourCase{"NoColorSet", "1", false, false},
                                         ColourCase{"NoColorEmptyCountsAsUnset", "", false, true},
                                         ColourCase{"NoColorOption", nullptr, true, false}),
                         [](const testing::TestParamInfo<ColourCase>& row) { return std::string(row.param.name); });

// --- Standard output closed ------------------------------------------------------------------

// With descriptor 1 closed, the device's socket would be the first free
// descriptor: no status line may end up in the request.
TEST(ClosedStandardOutput, RequestStaysExactAndExitsZero)
{
    RecordingDevice device;
    const std::string program = clitest::KorvelSend;
    const std::string deviceText = deviceArgument(device);
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    const pid_t child = ::fork();
    // The child closes its copy of the write end as well; otherwise its own descriptor would keep
    // the pipe from ever ending.
    if (child == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::close(input[0]);
        ::close(input[1]);
        ::close(STDOUT_FILENO);
        ::execl(program.c_str(), program.c_str(), "--ssid", "HomeNet", "--password-stdin", "--device",
                deviceText.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(input[0]);
    ASSERT_EQ(::write(input[1], "secret\n", 7), 7);
    ::close(input[1]);
    int status = 0;
    ::waitpid(child, &status, 0);

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(device.waitForConnections(1));
    // The whole request is compared, so a single stray byte from a status line would fail the
    // test.
    EXPECT_EQ(received(device), std::vector<std::string>{requestFor("HomeNet", "secret")});
}

}  // namespace
