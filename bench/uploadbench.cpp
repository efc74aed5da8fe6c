#include "bench/uploadbench.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "bench/barelink.h"
#include "devicelink/devicetarget.h"
#include "devicelink/formrequest.h"
#include "devicelink/postwebpage.h"
#include "tests/support/rawdevices.h"
#include "tests/support/recordingsink.h"

namespace bench {

namespace {

const std::string Loopback = "127.0.0.1";

constexpr int UploadRepetitions = 15;
constexpr int UploadsPerRepetition = 200;
constexpr int RefusedRepetitions = 9;
constexpr int RefusalsPerRepetition = 500;
// Each of these waits out the whole connect time-out, so they run at once,
// one thread each: the wait is the kernel's and the clock's, not the CPU's.
constexpr int TimeoutRepetitions = 7;

std::vector<FormField> typicalFields()
{
    return {{"ssid", "HomeNet-5G"}, {"password", "correct horse battery staple"}};
}

sockaddr_in loopbackEndpoint(std::uint16_t port)
{
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(port);
    endpoint.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return endpoint;
}

[[noreturn]] void fail(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// The window-less narration of an upload that also notes when its first
// failure line (the first RED one) arrived.
class TimingSink final : public StatusSink {
public:
    void statusLine(std::u16string_view text, COLORBOX color) override
    {
        if (color == RED && !failedAt) {
            failedAt = Clock::now();
        }
        lines.statusLine(text, color);
    }
    void systemErrorLine(int error_code) override { lines.systemErrorLine(error_code); }

    testsupport::RecordingStatusSink lines;
    std::optional<Clock::time_point> failedAt;
};

// --- Upload to a recording device --------------------------------------------------------------

double postWebPageSeconds(std::uint16_t port)
{
    TimingSink sink;
    std::vector<FormField> fields = typicalFields();
    const auto start = Clock::now();
    const bool failed = postWebPage(Loopback, port, std::string(UploadPath), std::move(fields), sink);
    const double seconds = secondsSince(start);
    if (failed) {
        throw std::runtime_error("the upload to the recording device failed");
    }
    return seconds;
}

// Every socket operation of the system, except that the wait for the
// acknowledgement returns at once: the upload as it was before that wait,
// closing right after the last send.
class CloseAtOnceSockets final : public SocketApi {
public:
    int startup() override { return system_.startup(); }
    void cleanup() override { system_.cleanup(); }
    Ipv4Endpoint makeEndpoint(const std::string& host, int port) override { return system_.makeEndpoint(host, port); }
    int openStream(SocketHandle& socket) override { return system_.openStream(socket); }
    int checkOnLink(const Ipv4Endpoint& endpoint) override { return system_.checkOnLink(endpoint); }
    int connectTo(SocketHandle socket, const Ipv4Endpoint& endpoint, std::chrono::milliseconds timeout,
                  const UploadCancel* cancel) override
    {
        return system_.connectTo(socket, endpoint, timeout, cancel);
    }
    int sendAll(SocketHandle socket, std::string_view bytes, std::chrono::milliseconds timeout,
                const UploadCancel* cancel) override
    {
        return system_.sendAll(socket, bytes, timeout, cancel);
    }
    int awaitAcknowledged(SocketHandle, std::size_t, std::chrono::milliseconds, const UploadCancel*) override
    {
        return 0;
    }
    void close(SocketHandle socket) override { system_.close(socket); }

private:
    SocketApi& system_ = systemSockets();
};

double closeAtOnceUploadSeconds(std::uint16_t port)
{
    TimingSink sink;
    CloseAtOnceSockets sockets;
    const auto start = Clock::now();
    const bool failed = postWebPage(Loopback, port, std::string(UploadPath), typicalFields(), sink, sockets);
    const double seconds = secondsSince(start);
    if (failed) {
        throw std::runtime_error("the close-at-once upload to the recording device failed");
    }
    return seconds;
}

// Runs one upload and waits, outside the timed part, until the device has
// seen the connection end, so that no upload overlaps the device's work on
// the one before.
template <typename Upload>
double timedAlone(testsupport::RecordingDevice& device, std::size_t& ended, Upload upload)
{
    const double seconds = upload();
    if (!device.waitForConnections(++ended)) {
        throw std::runtime_error("the recording device did not see the connection end");
    }
    return seconds;
}

// postWebPage against the bare floor of the same steps: the route lookup, the
// connect, the send, the wait for the acknowledgement and the close; and, for
// reference, against the same floor without the route lookup.
std::vector<Figure> measureLoopbackUpload()
{
    testsupport::RecordingDevice device;
    const sockaddr_in endpoint = loopbackEndpoint(device.port());
    const std::string request = buildPostRequest(Loopback, std::string(UploadPath), typicalFields());
    std::size_t ended = 0;
    auto alone = [&](auto upload) { return [&, upload] { return timedAlone(device, ended, upload); }; };
    const std::vector<std::vector<double>> times =
        inTurns(UploadRepetitions, UploadsPerRepetition,
                {alone([&] { return postWebPageSeconds(device.port()); }), alone([&] {
                     return bareUploadSeconds(endpoint, request, {true, true});
                 }),
                 alone([&] {
                     return bareUploadSeconds(endpoint, request, {false, true});
                 })});
    const std::string upload = "postWebPage " + formatSeconds(summarise(times[0]).median);
    const std::string size =
        " (" + std::to_string(request.size()) + " bytes, " + std::to_string(UploadsPerRepetition) + " uploads per run)";

    Figure full{"upload on loopback vs bare route lookup + connect + send + ack + close",
                ratios(times[0], times[1]),
                atMost(1.10),
                {}};
    full.detail = upload + " per upload, the bare floor " + formatSeconds(summarise(times[1]).median) + size;
    Figure noLookup{"the same vs bare connect + send + ack + close (no route lookup)",
                    ratios(times[0], times[2]),
                    std::nullopt,
                    {}};
    noLookup.detail = upload + ", the floor without the route lookup " + formatSeconds(summarise(times[2]).median);
    return {full, noLookup};
}

// What waiting for the acknowledgement adds to an upload, against the old
// close at once right after the last send (the same postWebPage otherwise),
// set against one round trip (a bare connect's handshake) plus 1 ms.
Figure measureAcknowledgementWait()
{
    testsupport::RecordingDevice device;
    const sockaddr_in endpoint = loopbackEndpoint(device.port());
    std::size_t ended = 0;
    auto alone = [&](auto upload) { return [&, upload] { return timedAlone(device, ended, upload); }; };
    const std::vector<std::vector<double>> times =
        inTurns(UploadRepetitions, UploadsPerRepetition,
                {alone([&] { return postWebPageSeconds(device.port()); }),
                 alone([&] { return closeAtOnceUploadSeconds(device.port()); }),
                 alone([&] { return bareConnectSeconds(endpoint); })});
    constexpr double Allowance = 1e-3;
    Figure figure{"what the ack wait adds over close-at-once, / (one round trip + 1 ms)", {}, below(1.0), {}};
    std::vector<double> added;
    for (std::size_t rep = 0; rep < times[0].size(); ++rep) {
        added.push_back(times[0][rep] - times[1][rep]);
        figure.ratios.push_back(added.back() / (times[2][rep] + Allowance));
    }
    figure.detail = "adds " + formatSeconds(summarise(added).median) + " (" +
                    formatSeconds(summarise(times[0]).median) + " with the wait, " +
                    formatSeconds(summarise(times[1]).median) + " closing at once); one round trip " +
                    formatSeconds(summarise(times[2]).median);
    return figure;
}

// --- Failed connections --------------------------------------------------------------------------

// From the start of the upload to its connect failure line.
double secondsToFailureLine(std::uint16_t port)
{
    TimingSink sink;
    const auto start = Clock::now();
    const bool failed = postWebPage(Loopback, port, std::string(UploadPath), typicalFields(), sink);
    if (!failed || !sink.failedAt) {
        throw std::runtime_error("the upload was expected to fail");
    }
    return std::chrono::duration<double>(*sink.failedAt - start).count();
}

Figure measureUnresponsiveDevice()
{
    testsupport::UnresponsivePeer peer;
    const double timeout = std::chrono::duration<double>(ConnectTimeout).count();
    std::vector<double> times(TimeoutRepetitions);
    std::vector<std::exception_ptr> failures(TimeoutRepetitions);
    {
        std::vector<std::jthread> uploads;
        for (std::size_t rep = 0; rep < times.size(); ++rep) {
            uploads.emplace_back([&, rep] {
                try {
                    times[rep] = secondsToFailureLine(peer.port());
                } catch (...) {
                    failures[rep] = std::current_exception();
                }
            });
        }
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    Figure figure{"never-completing connect vs ConnectTimeout", {}, atMost(1.05), {}};
    for (const double seconds : times) {
        figure.ratios.push_back(seconds / timeout);
    }
    figure.detail = "failure line after " + formatSeconds(summarise(times).median) + ", ConnectTimeout " +
                    formatSeconds(timeout) + " (" + std::to_string(TimeoutRepetitions) + " uploads at once)";
    return figure;
}

// The floor of a refusal: a socket and a blocking connect that the kernel refuses.
double bareRefusedConnectSeconds(std::uint16_t port)
{
    const sockaddr_in endpoint = loopbackEndpoint(port);
    const auto start = Clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        fail("socket");
    }
    const bool refused =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) != 0 && errno == ECONNREFUSED;
    const double seconds = secondsSince(start);
    ::close(fd);
    if (!refused) {
        throw std::runtime_error("the connect to the unused port was not refused");
    }
    return seconds;
}

Figure measureRefusedPort()
{
    const std::uint16_t port = testsupport::unusedLoopbackPort();
    const SideBySide times = sideBySide(
        RefusedRepetitions, RefusalsPerRepetition, [port] { return secondsToFailureLine(port); },
        [port] { return bareRefusedConnectSeconds(port); });

    Figure figure{"refused port vs bare refused connect", times.ratios(), atMost(1.2), {}};
    figure.detail = "failure line after " + formatSeconds(summarise(times.subject).median) + ", bare refused connect " +
                    formatSeconds(summarise(times.floor).median);
    return figure;
}

}  // namespace

std::vector<Figure> measureUploads()
{
    std::vector<Figure> figures;
    for (Figure& figure : measureLoopbackUpload()) {
        figures.push_back(std::move(figure));
    }
    figures.push_back(measureAcknowledgementWait());
    figures.push_back(measureRefusedPort());
    figures.push_back(measureUnresponsiveDevice());
    return figures;
}

}  // namespace bench
