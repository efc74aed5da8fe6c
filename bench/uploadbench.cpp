/*
 * Times postWebPage on loopback in three cases: a device that records the upload, a refused port
 * and a peer that never completes the connection. The first two are set beside a floor, the same
 * job done with bare socket calls; the third is divided by ConnectTimeout. Failed uploads are
 * timed through TimingSink, whose failedAt stamp marks the end. A run that ends otherwise than
 * expected throws out of measureUploads, and then no figures are returned.
 */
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

// Both sides of the loopback comparison start from these fields: postWebPage gets them as they are
// and buildPostRequest makes the floor's bytes from them, so a change here reaches both.
std::vector<FormField> typicalFields()
{
    return {{"ssid", "HomeNet-5G"}, {"password", "correct horse battery staple"}};
}

// Takes the port in host byte order. Port and address are stored in network order: 8080 (0x1F90)
// becomes the bytes 1F 90.
sockaddr_in loopbackEndpoint(std::uint16_t port)
{
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(port);
    endpoint.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return endpoint;
}

// Call it straight after the failed system call, since any call in between may overwrite errno.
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
        // Later RED lines leave the stamp alone, and it is taken before the line is recorded, so
        // storing the text is not timed.
        if (color == RED && !failedAt) {
            failedAt = Clock::now();
        }
        lines.statusLine(text, color);
    }
    // Goes to `lines` directly and not through statusLine above, so this call leaves failedAt
    // unset.
    void systemErrorLine(int error_code) override { lines.systemErrorLine(error_code); }

    testsupport::RecordingStatusSink lines;
    // Empty as long as no RED line has come; secondsToFailureLine treats that as an error.
    std::optional<Clock::time_point> failedAt;
};

// --- Upload to a recording device --------------------------------------------------------------

double postWebPageSeconds(std::uint16_t port)
{
    TimingSink sink;
    // Built before the clock starts and then moved, so making the fields is not charged to the
    // upload.
    std::vector<FormField> fields = typicalFields();
    const auto start = Clock::now();
    // postWebPage returns true when the upload failed.
    const bool failed = postWebPage(Loopback, port, std::string(UploadPath), std::move(fields), sink);
    const double seconds = secondsSince(start);
    if (failed) {
        throw std::runtime_error("the upload to the recording device failed");
    }
    return seconds;
}

// The floor: what the kernel needs to carry the same bytes, with nothing around it.
double bareSendSeconds(std::uint16_t port, std::string_view request)
{
    const sockaddr_in endpoint = loopbackEndpoint(port);
    const auto start = Clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        fail("socket");
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) != 0) {
        fail("connect");
    }
    // With MSG_NOSIGNAL a connection closed by the other end gives an error here and not a
    // SIGPIPE, which would by default end the whole benchmark.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        fail("send");
    }
    ::close(fd);
    // Read after close, so the floor includes ending the connection.
    return secondsSince(start);
}

// Runs one upload and waits, outside the timed part, until the device has
// seen the connection end, so that no upload overlaps the device's work on
// the one before.
template <typename Upload>
double timedAlone(testsupport::RecordingDevice& device, std::size_t& ended, Upload upload)
{
    const double seconds = upload();
    // `ended` is the running total over both sides, as they share one device: the first upload
    // waits for 1, the next for 2, whichever side it belongs to. A connection made without passing
    // through here would put the count out of step.
    if (!device.waitForConnections(++ended)) {
        throw std::runtime_error("the recording device did not see the connection end");
    }
    return seconds;
}

Figure measureLoopbackUpload()
{
    testsupport::RecordingDevice device;
    // Built once, outside the timed part; the floor sends these same bytes each time.
    const std::string request = buildPostRequest(Loopback, std::string(UploadPath), typicalFields());
    std::size_t ended = 0;
    auto subject = [&] { return timedAlone(device, ended, [&] { return postWebPageSeconds(device.port()); }); };
    auto floor = [&] { return timedAlone(device, ended, [&] { return bareSendSeconds(device.port(), request); }); };
    const SideBySide times = sideBySide(UploadRepetitions, UploadsPerRepetition, subject, floor);

    Figure figure{"upload on loopback", times.ratios(), atMost(1.10), {}};
    figure.detail = "postWebPage " + formatSeconds(summarise(times.subject).median) +
                    " per upload, bare connect + one send + close " + formatSeconds(summarise(times.floor).median) +
                    " (" + std::to_string(request.size()) + " bytes, " + std::to_string(UploadsPerRepetition) +
                    " uploads per run)";
    return figure;
}

// --- Failed connections --------------------------------------------------------------------------

// From the start of the upload to its connect failure line.
double secondsToFailureLine(std::uint16_t port)
{
    TimingSink sink;
    const auto start = Clock::now();
    const bool failed = postWebPage(Loopback, port, std::string(UploadPath), typicalFields(), sink);
    // A failure without a RED line is refused too, as there would be no stamp to subtract from.
    if (!failed || !sink.failedAt) {
        throw std::runtime_error("the upload was expected to fail");
    }
    // Ends at the stamp and not at the return, so what postWebPage does after its failure line is
    // not counted.
    return std::chrono::duration<double>(*sink.failedAt - start).count();
}

Figure measureUnresponsiveDevice()
{
    // Declared before the threads that use its port, so it outlives them.
    testsupport::UnresponsivePeer peer;
    const double timeout = std::chrono::duration<double>(ConnectTimeout).count();
    std::vector<double> times(TimeoutRepetitions);
    // One slot per thread in both vectors, sized beforehand: no thread touches another's slot and
    // nothing reallocates, so no lock is needed.
    std::vector<std::exception_ptr> failures(TimeoutRepetitions);
    {
        // The jthreads join when this block ends. Only after that may `times` and `failures` be
        // read.
        std::vector<std::jthread> uploads;
        for (std::size_t rep = 0; rep < times.size(); ++rep) {
            // `rep` is captured by value because the loop goes on changing it while the threads
            // run.
            uploads.emplace_back([&, rep] {
                try {
                    times[rep] = secondsToFailureLine(peer.port());
                } catch (...) {
                    // An exception that left the thread's function would call std::terminate, so
                    // it is kept here and rethrown on the calling thread.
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
        // With a time-out of 4 s, a failure line after 4.2 s gives 1.05, just at the limit.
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
    // errno is tested within the same expression, before the clock or close can change it.
    const bool refused =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) != 0 && errno == ECONNREFUSED;
    const double seconds = secondsSince(start);
    ::close(fd);
    // A connect that succeeds or fails for another reason is no refusal and must not enter the
    // floor.
    if (!refused) {
        throw std::runtime_error("the connect to the unused port was not refused");
    }
    return seconds;
}

Figure measureRefusedPort()
{
    // Both sides use this one port. Should something start to listen on it meanwhile, the floor
    // throws and the figure is dropped.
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

// The cases run one after another, and the threads of the last are joined before it returns, so no
// case loads the machine during another.
std::vector<Figure> measureUploads()
{
    std::vector<Figure> figures;
    figures.push_back(measureLoopbackUpload());
    figures.push_back(measureRefusedPort());
    figures.push_back(measureUnresponsiveDevice());
    return figures;
}

}  // namespace bench
