#pragma once

// The stand-in devices korvel-send's tests need, on loopback, over the
// platform's own sockets: one implementation per platform (standin_posix.cpp,
// standin_win.cpp).

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace clitest {

// Accepts connections on 127.0.0.1 and records every byte of each until the
// client closes.
class RecordingStandIn {
public:
    RecordingStandIn();
    ~RecordingStandIn();
    RecordingStandIn(const RecordingStandIn&) = delete;
    RecordingStandIn& operator=(const RecordingStandIn&) = delete;

    std::uint16_t port() const;

    // Waits until `count` connections have ended; false when `limit` passed first.
    bool waitForConnections(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

    // The bytes of each connection that has ended, in the order they were accepted.
    std::vector<std::string> received() const;

private:
    struct Device;
    std::unique_ptr<Device> device_;
};

// A listener whose accept queue is full: a connect to it waits out its time-out.
class UnansweringStandIn {
public:
    UnansweringStandIn();
    ~UnansweringStandIn();
    UnansweringStandIn(const UnansweringStandIn&) = delete;
    UnansweringStandIn& operator=(const UnansweringStandIn&) = delete;

    std::uint16_t port() const;

private:
    struct Peer;
    std::unique_ptr<Peer> peer_;
};

// A loopback port where nothing listens, so a connect is refused.
std::uint16_t refusingPort();

}  // namespace clitest
