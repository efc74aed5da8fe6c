/*
 * Starts a program, collects what it writes on standard output through a pipe, and waits for it to
 * end, while its standard error goes to an unlinked temporary file. The order matters: this
 * process gives up its write end of the pipe before it reads, reads to the end of the stream, and
 * only then reaps the child, whose status decides between returning the output and throwing with
 * the error text.
 */
#include "bench/childprocess.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace bench {

namespace {

// Closes the pipe's ends that are still open when it goes out of scope.
struct Pipe {
    Pipe()
    {
        if (::pipe(ends) != 0) {
            throw std::system_error(errno, std::generic_category(), "pipe");
        }
    }
    ~Pipe()
    {
        closeEnd(0);
        closeEnd(1);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    void closeEnd(int which)
    {
        if (ends[which] >= 0) {
            ::close(ends[which]);
            // Marks the end as closed, so that the destructor does not close a number that may
            // since belong to another descriptor.
            ends[which] = -1;
        }
    }

    int ends[2] = {-1, -1};
};

// An unnamed temporary file for a child's standard error, shown only when the
// child fails: Qt's notes on the offscreen platform would drown the figures.
struct ErrorFile {
    ErrorFile()
    {
        char name[] = "/tmp/korvel-bench-stderr-XXXXXX";
        fd = ::mkstemp(name);
        if (fd < 0) {
            throw std::system_error(errno, std::generic_category(), "mkstemp");
        }
        ::unlink(name);
    }
    ~ErrorFile() { ::close(fd); }
    ErrorFile(const ErrorFile&) = delete;
    ErrorFile& operator=(const ErrorFile&) = delete;

    int fd;
};

std::string readAll(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            return text;
        }
    }
}

}  // namespace

ChildRun runChild(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of `words`, which must not change or move until the spawn.
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    Pipe out;
    ErrorFile errors;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out.ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors.fd, STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out.ends[0]);
    ChildRun run;
    pid_t child = 0;
    run.started = Clock::now();
    const int spawnError = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // As long as this process holds a write end, readAll never sees the end of the pipe.
    out.closeEnd(1);
    if (spawnError != 0) {
        throw std::system_error(spawnError, std::generic_category(), "starting " + program);
    }
    // Read before waiting: a child with more output than the pipe holds would block on its write
    // and never end.
    run.output = readAll(out.ends[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The child wrote through a duplicate of errors.fd, which shares its offset, so the text can
    // be read only after going back to the start.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ::lseek(errors.fd, 0, SEEK_SET);
        throw std::runtime_error(program + " did not end with status 0: " + readAll(errors.fd));
    }
    return run;
}

}  // namespace bench
