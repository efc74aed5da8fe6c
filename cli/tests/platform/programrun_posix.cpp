/*
 * Runs a program through fork and execv with its standard streams on pipes, and returns its exit
 * code and all it wrote. The parent closes its copies of the child's pipe ends straight after the
 * fork, because a reader sees the end of a stream only when no write end is left open. A thread
 * then feeds the input while collect polls both outputs, and a run that passes the limit is killed
 * before it is waited for.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "cli/tests/programrun.h"

namespace clitest {

namespace {

constexpr auto RunLimit = std::chrono::seconds(60);

// Has no destructor: runProgram closes the ends by hand, at the moments the protocol between the
// two processes needs.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe()
    {
        int fds[2];
        // With the close-on-exec flag the program keeps only the dup2 copies, which do not carry
        // it. Otherwise it would hold a write end of its own standard input and never see that
        // input end.
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
        read = fds[0];
        write = fds[1];
    }
};

void writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;  // the program stopped reading
        }
        done += static_cast<std::size_t>(written);
    }
}

// Drains both outputs until the program closes them or the limit passes.
bool collect(int out, int err, ProgramResult& result)
{
    // One deadline for the whole run, so a program that keeps printing cannot extend it.
    const auto deadline = std::chrono::steady_clock::now() + RunLimit;
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            return false;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed pipe may report only a hang-up and not POLLIN, so any event leads to a
            // read, which then returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char chunk[4096];
            const ssize_t count = ::read(fds[i].fd, chunk, sizeof chunk);
            if (count > 0) {
                sinks[i]->append(chunk, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                // poll skips negative descriptors, so the finished stream is left out while the
                // other is still drained.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    return true;
}

}  // namespace

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input)
{
    // A program that ends without reading its input must fail the write, not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    Pipe in, out, err;
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    // argv is complete by now, so the child has only dup2, execv and _exit to call, all of which
    // are allowed between fork and exec.
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        ::dup2(in.read, STDIN_FILENO);
        ::dup2(out.write, STDOUT_FILENO);
        ::dup2(err.write, STDERR_FILENO);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(in.read);
    ::close(out.write);
    ::close(err.write);

    // Written on a thread of its own, so that a large input and the outputs cannot block each other.
    std::thread feeder([&] {
        writeAll(in.write, input);
        ::close(in.write);
    });
    ProgramResult result;
    const bool ended = collect(out.read, err.read, result);
    if (!ended) {
        ::kill(child, SIGKILL);
    }
    // After a kill the read end of the input is gone, so a feeder stuck on a full pipe gets an
    // error and returns.
    feeder.join();
    ::close(out.read);
    ::close(err.read);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A program ended by a signal has no exit code and gives -1, as a run past the limit does.
    result.exitCode = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace clitest
