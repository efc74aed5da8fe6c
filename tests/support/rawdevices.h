#pragma once

// Stand-ins for the device at the level of TCP: a listener that records what
// arrives, a listener that never completes a connection, and a port where
// nothing listens. Written once over the platform's sockets
// (standinsockets.h), so the same stand-ins serve the tests on POSIX and on
// Windows.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/standinsockets.h"

namespace testsupport {

struct RecordedConnection {
    std::string bytes;        // every byte received, in order
    bool peerClosed = false;  // the client ended the connection with an orderly close
    int endError = 0;         // otherwise the platform's error that ended reading (ECONNRESET, ...), 0 if none
};

// Accepts connections one after the other on its own thread and records every
// byte of each until the client closes. Writes nothing unless told to.
// A new kind of device is one more Behaviour or Option, served in
// rawdevices.cpp for every platform at once.
class RecordingDevice {
public:
    enum class Behaviour {
        Record,               // read until the client closes
        CloseAtOnce,          // close right after accepting, nothing read
        ResetAtOnce,          // reset (SO_LINGER 0) right after accepting, nothing read
        ResetAfterFirstRead,  // one read, then a reset
        NeverRead,            // hold the connection open unread until the device stops
        HoldAfterEnd,         // read until the client ends its side, then hold the connection open
    };

    struct Options {
        std::string address = "127.0.0.1";
        std::uint16_t port = 0;  // 0: an ephemeral port, see port()
        Behaviour behaviour = Behaviour::Record;
        std::string reply;           // written once `replyAfter` bytes have arrived; empty: none
        std::size_t replyAfter = 0;  // 0: right after accepting, a device that writes before it reads
        int receiveBuffer = 0;       // SO_RCVBUF of the connections (small: a small window); 0 keeps the system's
        std::size_t readSize = 64 * 1024;
        std::chrono::microseconds readPause{0};  // before every read, to make a slow reader
    };

    // Listening where the window uploads: the device address and port. Only
    // for tests that run where that address is on loopback.
    static Options atDeviceAddress();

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
    void serve(SocketHandle connection);
    RecordedConnection record(SocketHandle connection);
    void replyIfDue(SocketHandle connection, std::size_t received, bool& replied) const;
    void finish(RecordedConnection connection);

    standin::SocketLibrary library_;  // first in, last out: every socket below needs it
    Options options_;
    SocketHandle listener_ = InvalidSocket;
    standin::Wake wake_;
    std::uint16_t port_ = 0;
    std::vector<SocketHandle> held_;  // touched by the accepting thread only, until it is joined

    mutable std::mutex mutex_;
    mutable std::condition_variable ended_;
    std::vector<RecordedConnection> connections_;

    std::thread thread_;
};

// A listener whose accept queue is full: with a backlog of 0 the system queues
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
    standin::SocketLibrary library_;
    SocketHandle listener_ = InvalidSocket;
    SocketHandle queued_ = InvalidSocket;
    std::uint16_t port_ = 0;
};

// A loopback port that was free a moment ago: bound ephemerally, then closed.
std::uint16_t unusedLoopbackPort();

}  // namespace testsupport
