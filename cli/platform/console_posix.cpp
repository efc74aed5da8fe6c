#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>

#include "cli/platform/console.h"

namespace console {

namespace {

void writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Reads until the first "\n" or the end of the input, in small steps so that
// nothing past the line is taken from a terminal.
LineRead readLine(int fd)
{
    LineRead line;
    char chunk[512];
    for (;;) {
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            line.error = errno;
            return line;
        }
        if (count == 0) {
            break;
        }
        const std::string_view got(chunk, static_cast<std::size_t>(count));
        const std::size_t end = got.find('\n');
        if (end != std::string_view::npos) {
            line.bytes.append(got.substr(0, end + 1));
            break;
        }
        line.bytes.append(got);
    }
    line.ok = true;
    return line;
}

// The terminal's settings while the password is typed, for the signal
// handler that puts them back.
termios savedTerminal{};
constexpr int InterruptingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restoreTerminalAndDie(int signal_number)
{
    ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// Echo off for as long as it lives; the line feed still shows, so the
// terminal's cursor moves on when Enter is pressed.
class HiddenInput {
public:
    HiddenInput()
    {
        if (::tcgetattr(STDIN_FILENO, &savedTerminal) != 0) {
            return;
        }
        struct sigaction action {};
        action.sa_handler = restoreTerminalAndDie;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(InterruptingSignals); ++i) {
            ::sigaction(InterruptingSignals[i], &action, &previous_[i]);
        }
        termios hidden = savedTerminal;
        hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
        hidden.c_lflag |= ECHONL | ICANON;
        active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden) == 0;
    }
    ~HiddenInput()
    {
        if (active_) {
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
        }
        for (std::size_t i = 0; i < std::size(InterruptingSignals); ++i) {
            ::sigaction(InterruptingSignals[i], &previous_[i], nullptr);
        }
    }
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;

private:
    struct sigaction previous_[std::size(InterruptingSignals)]{};
    bool active_ = false;
};

}  // namespace

void prepareStandardStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free descriptor, which is this one.
            ::open("/dev/null", O_RDWR);
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
}

std::vector<std::string> arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool outputIsTerminal()
{
    return ::isatty(STDOUT_FILENO) == 1;
}

bool inputIsTerminal()
{
    return ::isatty(STDIN_FILENO) == 1;
}

bool enableColours()
{
    return true;
}

void writeOutput(std::string_view text)
{
    writeAll(STDOUT_FILENO, text);
}

void writeError(std::string_view text)
{
    writeAll(STDERR_FILENO, text);
}

LineRead readInputLine()
{
    return readLine(STDIN_FILENO);
}

LineRead readFileLine(const std::string& path)
{
    // A pipe (`--password-file <(command)`) is read like a file; its writer may come later.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return LineRead{false, {}, errno};
    }
    LineRead line = readLine(fd);
    ::close(fd);
    return line;
}

LineRead readHiddenLine(std::string_view prompt)
{
    const HiddenInput hidden;
    writeError(prompt);
    return readLine(STDIN_FILENO);
}

}  // namespace console
