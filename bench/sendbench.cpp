#include "bench/sendbench.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/httpformdevice.h"

extern char** environ;

namespace bench {

namespace {

constexpr int Repetitions = 9;
constexpr int RunsPerRepetition = 20;

const std::string Ssid = "HomeNet-5G";
const std::string Password = "correct horse battery staple";

[[noreturn]] void fail(const char* what, int error)
{
    throw std::system_error(error, std::generic_category(), what);
}

// From the spawn to the exit status, which must be one of `expected`: the whole process, as a
// script pays for it.
double processSeconds(const std::vector<std::string>& command, const std::string& input,
                      const std::set<int>& expected = {0})
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        fail("pipe2", errno);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);

    const auto start = Clock::now();
    pid_t child = 0;
    const int error = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[0]);
    if (error != 0) {
        ::close(pipeFds[1]);
        fail(argv[0], error);
    }
    if (!input.empty() && ::write(pipeFds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
        fail("write", errno);
    }
    ::close(pipeFds[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    const double seconds = secondsSince(start);
    if (!WIFEXITED(status) || expected.count(WEXITSTATUS(status)) == 0) {
        throw std::runtime_error(command[0] + " ended with an unexpected status");
    }
    return seconds;
}

// Runs one upload, then waits (untimed) until the stand-in has taken it.
template <typename Run>
double counted(const testsupport::HttpFormDevice& device, std::size_t& taken, Run run)
{
    const double seconds = run();
    if (!device.waitForUploads(++taken)) {
        throw std::runtime_error("the stand-in did not get the upload");
    }
    return seconds;
}

}  // namespace

std::vector<Figure> measureSendProgram()
{
    const testsupport::HttpFormDevice device;
    const std::string host = "127.0.0.1:" + std::to_string(device.port());
    const std::vector<std::string> korvelSend{KORVEL_SEND_PROGRAM, "--ssid",   Ssid,
                                              "--password-stdin",  "--device", host};
    // -q: no ~/.curlrc, so that the command is the same everywhere.
    const std::vector<std::string> curl{"curl",
                                        "-q",
                                        "-s",
                                        "-o",
                                        "/dev/null",
                                        "--data-urlencode",
                                        "ssid=" + Ssid,
                                        "--data-urlencode",
                                        "password=" + Password,
                                        "http://" + host + "/wifiupdate"};
    std::size_t taken = 0;
    const SideBySide times = sideBySide(
        Repetitions, RunsPerRepetition,
        [&] { return counted(device, taken, [&] { return processSeconds(korvelSend, Password + "\n"); }); },
        [&] { return counted(device, taken, [&] { return processSeconds(curl, {}); }); });

    Figure figure{"korvel-send process vs curl, loopback upload", times.ratios(), 0.5, {}};
    figure.detail = "korvel-send " + formatSeconds(summarise(times.subject).median) + " from spawn to exit, curl -s " +
                    "--data-urlencode " + formatSeconds(summarise(times.floor).median) + " to the same HTTP stand-in";
    return {figure};
}

}  // namespace bench
