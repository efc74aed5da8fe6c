#pragma once

// Stand-ins for the device at the level of TCP: a listener that records what
// arrives, a listener that never completes a connection, and a port where
// nothing listens.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct RecordedConnection {
    std::string bytes;        // every byte received, in order
    bool peerClosed = false;  // the client ended the connection with an orderly close
    int endError = 0;         // otherwise the errno that ended reading (ECONNRESET, ...), 0 if none
};

// Accepts connections one after the other on its own thread and records every
// byte of each until the client closes. Writes nothing unless told to.
class RecordingDevice {
public:
    enum class Behaviour {
        Record,               // read until the client closes
        CloseAtOnce,          // close right after accepting, nothing read
        ResetAtOnce,          // reset (SO_LINGER 0) right after accepting, nothing read
        ResetAfterFirstRead,  // one read, then a reset
        NeverRead,            // hold the connection open unread until the device stops
    };

    struct Options {
        std::string address = "127.0.0.1";
        std::uint16_t port = 0;  // 0: an ephemeral port, see port()
        Behaviour behaviour = Behaviour::Record;
        std::string reply;           // written once `replyAfter` bytes have arrived; empty: none
        std::size_t replyAfter = 0;  // 0: right after accepting
        int receiveBuffer = 0;       // SO_RCVBUF of the connections; 0 keeps the system's
        std::size_t readSize = 64 * 1024;
        std::chrono::microseconds readPause{0};  // before every read, to make a slow reader
    };

    RecordingDevice();
    explicit RecordingDevice(Options options);
    ~RecordingDevice();
    RecordingDevice(const RecordingDevice&) = delete;
    RecordingDevice& operator=(const RecordingDevice&) = delete;

    std::uint16_t port() const { return port_; }

    // Waits until `count` connections have ended on the device's side (held
    // connections never do); false when `limit` passed first.
    bool waitForConnections(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

    // The connections that have ended, in the order they were accepted.
    std::vector<RecordedConnection> connections() const;

private:
    void acceptLoop();
    void serve(int connection);
    RecordedConnection record(int connection);
    void replyIfDue(int connection, std::size_t received, bool& replied) const;
    bool waitReadable(int fd) const;
    void finish(RecordedConnection connection);

    Options options_;
    int listener_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::uint16_t port_ = 0;
    std::vector<int> held_;  // touched by the accepting thread only, until it is joined

    mutable std::mutex mutex_;
    mutable std::condition_variable ended_;
    std::vector<RecordedConnection> connections_;

    std::thread thread_;
};

// A listener whose accept queue is full: with a backlog of 0 the kernel queues
// one connection, which is made here and never accepted, and drops every later
// SYN, so a connect to port() neither succeeds nor fails until it times out.
class UnresponsivePeer {
public:
    explicit UnresponsivePeer(const std::string& address = "127.0.0.1", std::uint16_t port = 0);
    ~UnresponsivePeer();
    UnresponsivePeer(const UnresponsivePeer&) = delete;
    UnresponsivePeer& operator=(const UnresponsivePeer&) = delete;

    std::uint16_t port() const { return port_; }

private:
    int listener_ = -1;
    int queued_ = -1;
    std::uint16_t port_ = 0;
};

// A loopback port that was free a moment ago: bound ephemerally, then closed.
std::uint16_t unusedLoopbackPort();

}  // namespace testsupport
