#pragma once

// Stand-ins for the device at the level of TCP, on Winsock and loopback only: a listener that
// records what arrives, a listener that never completes a connection, and a port where nothing
// listens.

#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wintest {

// The socket library, held for as long as a stand-in lives: the upload's own start-up and clean-up
// then never take the library, and with it the stand-in's sockets, away underneath it.
class WinsockSession {
public:
    WinsockSession();
    ~WinsockSession();
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
};

struct ReceivedConnection {
    std::string bytes;        // every byte received, in order
    bool peerClosed = false;  // the client ended the connection with an orderly close
    int endError = 0;         // otherwise the Winsock error that ended reading, 0 if none
};

// Accepts connections one after the other on 127.0.0.1, on its own thread, and records every byte
// of each until the client closes. Never writes.
class RecordingListener {
public:
    struct Options {
        int receiveBuffer = 0;  // SO_RCVBUF of the connections; 0 keeps the system's
        std::size_t readSize = 64 * 1024;
        std::chrono::microseconds readPause{0};  // before every read, to make a slow reader
        bool neverRead = false;                  // hold each connection open unread until destroyed
    };

    RecordingListener();
    explicit RecordingListener(Options options);
    ~RecordingListener();
    RecordingListener(const RecordingListener&) = delete;
    RecordingListener& operator=(const RecordingListener&) = delete;

    std::uint16_t port() const { return port_; }

    // Waits until `count` connections have ended on the listener's side; false when `limit` passed
    // first.
    bool waitForConnections(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

    // The connections that have ended, in the order they were accepted.
    std::vector<ReceivedConnection> connections() const;

private:
    void acceptLoop();
    ReceivedConnection record(SOCKET connection);
    void holdUnread(SOCKET connection);
    void finish(ReceivedConnection connection);

    WinsockSession session_;
    Options options_;
    SOCKET listener_ = INVALID_SOCKET;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    mutable std::condition_variable ended_;
    std::vector<ReceivedConnection> connections_;

    std::thread thread_;
};

// A listener whose accept queue is full: with a backlog of 0 the system queues one connection,
// which is made here and never accepted, and drops every later connection request unanswered, so
// a connect to port() neither succeeds nor fails until it times out.
class UnresponsivePeer {
public:
    UnresponsivePeer();
    ~UnresponsivePeer();
    UnresponsivePeer(const UnresponsivePeer&) = delete;
    UnresponsivePeer& operator=(const UnresponsivePeer&) = delete;

    std::uint16_t port() const { return port_; }

private:
    WinsockSession session_;
    SOCKET listener_ = INVALID_SOCKET;
    SOCKET queued_ = INVALID_SOCKET;
    std::uint16_t port_ = 0;
};

// A loopback port that was free a moment ago: bound ephemerally, then closed.
std::uint16_t unusedLoopbackPort();

}  // namespace wintest
