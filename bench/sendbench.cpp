#include "bench/sendbench.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "devicelink/devicetarget.h"
#include "tests/support/httpformdevice.h"
#include "tests/support/netnamespace.h"
#include "tests/support/scratchnetwork.h"

extern char** environ;

namespace bench {

namespace {

constexpr int Repetitions = 9;
constexpr int RunsPerRepetition = 20;

const std::string Ssid = "HomeNet-5G";
const std::string Password = "correct horse battery staple";

// The upload by hand, as a user would type it (-q: no ~/.curlrc, so that the command is the same
// everywhere); `options` go before the fields.
std::vector<std::string> curlUpload(const std::string& url, const std::vector<std::string>& options = {})
{
    // Each element becomes one argument of the new process with no shell in between, so the spaces
    // in the password need no quoting. curl heeds -q only as the first argument, which is why
    // extra options are inserted further on.
    std::vector<std::string> command{"curl", "-q", "-s", "-o", "/dev/null"};
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(),
                   {"--data-urlencode", "ssid=" + Ssid, "--data-urlencode", "password=" + Password, url});
    return command;
}

// Takes the error number as an argument because posix_spawnp returns its error instead of setting
// errno.
[[noreturn]] void fail(const char* what, int error)
{
    throw std::system_error(error, std::generic_category(), what);
}

// From the spawn to the exit status, which must be one of `expected`: the whole process, as a
// script pays for it.
double processSeconds(const std::vector<std::string>& command, const std::string& input,
                      const std::set<int>& expected = {0})
{
    // Close-on-exec keeps the child from inheriting the write end. If it held a copy, its own
    // standard input would never reach end of file.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        fail("pipe2", errno);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate made on standard input does not carry close-on-exec, so this is the one pipe
    // end that survives into the child.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& word : command) {
        // The pointers refer to the strings in `command`, which must stay unchanged until the
        // spawn. The cast only satisfies the C signature; posix_spawnp does not modify the words.
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);

    // The clock starts after the pipe and argument list are ready, so that preparation is not
    // charged to the program.
    const auto start = Clock::now();
    pid_t child = 0;
    const int error = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[0]);
    if (error != 0) {
        ::close(pipeFds[1]);
        fail(argv[0], error);
    }
    // The write happens before anyone waits for the child, so the input must fit in the pipe's
    // buffer or be read as it comes; a single password line fits easily. With empty input the
    // child just sees end of file. The write end has to be closed before waitpid, or a child that
    // reads its input to the end would never exit.
    if (!input.empty() && ::write(pipeFds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
        fail("write", errno);
    }
    ::close(pipeFds[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Taken before the status is checked, so only the process itself is measured.
    const double seconds = secondsSince(start);
    // A child ended by a signal has no exit status, so WIFEXITED must be tested before WEXITSTATUS
    // is read.
    if (!WIFEXITED(status) || expected.count(WEXITSTATUS(status)) == 0) {
        throw std::runtime_error(command[0] + " ended with an unexpected status");
    }
    return seconds;
}

// Runs one upload, then waits (untimed) until the stand-in has taken it.
template <typename Run>
double counted(const testsupport::HttpFormDevice& device, std::size_t& taken, Run run)
{
    // `taken` is shared by both programs' runs and counts all uploads so far: the first run waits
    // for 1, the next for 2, whichever program made it. Waiting here keeps one upload from still
    // being handled while the next is timed.
    const double seconds = run();
    if (!device.waitForUploads(++taken)) {
        throw std::runtime_error("the stand-in did not get the upload");
    }
    return seconds;
}

// --- Off the device's network --------------------------------------------------------------------

// This PC on 10.77.0.0/24, its default route through a gateway whose address is known but which
// carries nothing on (a veth pair whose far end holds no address), as a home router that never
// answers for 192.168.4.1: a connect toward the device gets no answer at all.
const std::vector<std::string> NetworkWithAGateway{
    "ip link set lo up",
    "ip link add kv0 type veth peer name kv1",
    "ip link set kv1 up",
    "ip addr add 10.77.0.1/24 dev kv0",
    "ip link set kv0 up",
    "ip route add default via 10.77.0.2",
    "ip neigh add 10.77.0.2 lladdr 02:00:00:00:77:02 dev kv0 nud permanent",
};

constexpr int OffNetworkSendRuns = 9;

// Ratios far below the printed three decimals, readable: "6.2e-04".
std::string scientific(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1e", value);
    return text;
}
// Each of these runs waits out the 5-second connect limit, so three take about 15 seconds.
constexpr int CurlTimeoutRuns = 3;

// The whole process to its exit status, which must be 1 for korvel-send (the upload failed) and,
// for curl, 7 or 28 (no connection, time-out).
double secondsToFailure(const std::vector<std::string>& command, const std::string& input)
{
    // Status 0 is not accepted, so an upload that unexpectedly succeeds stops the measurement
    // instead of being timed as a failure.
    return processSeconds(command, input, {1, 7, 28});
}

std::vector<Figure> measureOffNetwork()
{
    if (!testsupport::inPrivateNetworkNamespace()) {
        std::printf(
            "korvel-send off the device's network: skipped (run the benchmark through "
            "scripts/in-private-netns.sh)\n");
        // An empty list lets the caller append nothing and still report its loopback figure.
        return {};
    }
    const testsupport::ScratchNetwork network;
    for (const std::string& command : NetworkWithAGateway) {
        if (!network.run(command)) {
            throw std::runtime_error("cannot set up the network: " + command);
        }
    }
    std::printf("(the off-network figures wait out curl's own time-outs: about two and a half minutes)\n");
    // Flushed so that the notice appears before the long wait, even when the output goes to a file
    // or pipe.
    std::fflush(stdout);
    const std::string url = "http://" + std::string(DeviceAddress) + std::string(UploadPath);
    const std::vector<std::string> korvelSend{KORVEL_SEND_PROGRAM, "--ssid", Ssid, "--password-stdin"};
    const std::vector<std::string> curl = curlUpload(url);
    const std::vector<std::string> curlTimeout = curlUpload(url, {"--connect-timeout", "5"});

    std::vector<double> send;
    for (int run = 0; run < OffNetworkSendRuns; ++run) {
        send.push_back(secondsToFailure(korvelSend, Password + "\n"));
    }
    std::vector<double> timeout;
    for (int run = 0; run < CurlTimeoutRuns; ++run) {
        timeout.push_back(secondsToFailure(curlTimeout, {}));
    }
    const double curlDefault = secondsToFailure(curl, {});

    const double sendMedian = summarise(send).median;
    // Divides each korvel-send time by one fixed curl time, so the spread of the ratios reflects
    // korvel-send alone. A failure after 0.01 s against a floor of 5 s gives 0.002.
    auto against = [&](double floor) {
        std::vector<double> ratios;
        for (const double seconds : send) {
            ratios.push_back(seconds / floor);
        }
        return ratios;
    };
    const double timeoutMedian = summarise(timeout).median;
    Figure vsTimeout{"korvel-send off-network vs curl --connect-timeout 5", against(timeoutMedian), std::nullopt, {}};
    vsTimeout.detail = "ratio " + scientific(sendMedian / timeoutMedian) + ": exit status 1 after " +
                       formatSeconds(sendMedian) + ", curl --connect-timeout 5 gives up after " +
                       formatSeconds(timeoutMedian);
    Figure vsDefault{"korvel-send off-network vs curl's default", against(curlDefault), std::nullopt, {}};
    vsDefault.detail = "ratio " + scientific(sendMedian / curlDefault) + ": exit status 1 after " +
                       formatSeconds(sendMedian) + ", curl with its defaults gives up after " +
                       formatSeconds(curlDefault) + " (one run)";
    return {vsTimeout, vsDefault};
}

}  // namespace

std::vector<Figure> measureSendProgram()
{
    const testsupport::HttpFormDevice device;
    const std::string host = "127.0.0.1:" + std::to_string(device.port());
    const std::vector<std::string> korvelSend{KORVEL_SEND_PROGRAM, "--ssid",   Ssid,
                                              "--password-stdin",  "--device", host};
    const std::vector<std::string> curl = curlUpload("http://" + host + std::string(UploadPath));
    std::size_t taken = 0;
    const SideBySide times = sideBySide(
        Repetitions, RunsPerRepetition,
        [&] { return counted(device, taken, [&] { return processSeconds(korvelSend, Password + "\n"); }); },
        [&] { return counted(device, taken, [&] { return processSeconds(curl, {}); }); });

    // The goal is at most half of curl's time: 4 ms against 10 ms gives 0.4 and meets it, 6 ms
    // gives 0.6 and does not.
    Figure figure{"korvel-send process vs curl, loopback upload", times.ratios(), atMost(0.5), {}};
    figure.detail = "korvel-send " + formatSeconds(summarise(times.subject).median) + " from spawn to exit, curl -s " +
                    "--data-urlencode " + formatSeconds(summarise(times.floor).median) + " to the same HTTP stand-in";
    std::vector<Figure> figures{figure};
    // Runs after the loopback uploads are finished, since it sets up a network of its own.
    for (Figure& offNetwork : measureOffNetwork()) {
        figures.push_back(std::move(offNetwork));
    }
    return figures;
}

}  // namespace bench
