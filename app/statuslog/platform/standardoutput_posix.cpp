#include "app/statuslog/standardoutput.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

namespace {

void openOnNullDeviceIfClosed(int fd)
{
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
        return;
    }
    // The lowest free number is `fd` itself, as the lower ones are open.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
    }
}

// Gives up at the first EAGAIN or error: the rest of the line is dropped.
template <typename WriteSome>
void writeWhileTaken(const std::string& bytes, WriteSome writeSome)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = writeSome(bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        done += static_cast<std::size_t>(written);
    }
}

// A pipe, a FIFO or a terminal is written through a description of its own,
// opened with O_NONBLOCK for this one line, so that a full one answers EAGAIN
// instead of stopping the window while the description shared with the
// shell keeps its flags. A pipe with no reader left cannot be opened (ENXIO):
// the line is dropped.
void writeToStream(const std::string& bytes)
{
    const int fd = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return;
    }
    writeWhileTaken(bytes, [fd](const char* data, std::size_t size) { return ::write(fd, data, size); });
    ::close(fd);
}

// Whatever standard output is right now: it may be redirected at any time.
void writeToStandardOutput(const std::string& bytes)
{
    struct stat target {};
    if (::fstat(STDOUT_FILENO, &target) != 0) {
        return;
    }
    if (S_ISFIFO(target.st_mode) || S_ISCHR(target.st_mode)) {
        writeToStream(bytes);
    } else if (S_ISSOCK(target.st_mode)) {
        writeWhileTaken(bytes, [](const char* data, std::size_t size) {
            return ::send(STDOUT_FILENO, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        });
    } else {
        // A file takes every line at once.
        writeWhileTaken(bytes, [](const char* data, std::size_t size) { return ::write(STDOUT_FILENO, data, size); });
    }
}

}  // namespace

void prepareStandardStreams()
{
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        openOnNullDeviceIfClosed(fd);
    }
    std::signal(SIGPIPE, SIG_IGN);
}

void writeStandardOutputLine(std::string_view line)
{
    std::fflush(stdout);  // anything printed through stdio goes first
    std::string bytes(line);
    bytes += '\n';
    writeToStandardOutput(bytes);
}
