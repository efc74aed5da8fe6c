#pragma once

// A SocketApi for tests: forwards to the platform's sockets, notes every call in order, and on
// request injects a start-up fault, replaces how the socket is opened, the on-link check or a
// time-out, or reaches into the connected socket.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devicelink/socketapi.h"

namespace testsupport {

class TestSockets final : public SocketApi {
public:
    explicit TestSockets(SocketApi& real = systemSockets()) : real_(real) {}

    // Non-zero: start-up fails with this code, as WSAStartup reports one, and the library is not
    // started at all (POSIX start-up never fails by itself).
    int startupError = 0;
    // Opens the socket in place of the real sockets, e.g. under a fault the test sets up.
    std::function<int(SocketApi& real, SocketHandle& socket)> openStreamWith;
    // Replace the waits that the upload asks for.
    std::optional<std::chrono::milliseconds> connectTimeout;
    std::optional<std::chrono::milliseconds> sendTimeout;
    std::optional<std::chrono::milliseconds> acknowledgementTimeout;
    // Answers the on-link check in place of the real sockets.
    std::function<int(const Ipv4Endpoint&)> checkOnLinkWith;
    // Runs between a successful connect and the send.
    std::function<void(SocketHandle)> afterConnect;
    // Told "connect", "send" or "acknowledged" just before the upload starts that wait.
    std::function<void(std::string_view wait)> beforeWait;

    // What was called, and the waits the upload asked for.
    std::vector<std::string> calls;
    std::vector<std::chrono::milliseconds> requestedTimeouts;

    int startup() override
    {
        calls.emplace_back("startup");
        return startupError != 0 ? startupError : real_.startup();
    }

    void cleanup() override
    {
        calls.emplace_back("cleanup");
        real_.cleanup();
    }

    Ipv4Endpoint makeEndpoint(const std::string& host, int port) override
    {
        calls.emplace_back("endpoint");
        return real_.makeEndpoint(host, port);
    }

    int openStream(SocketHandle& socket) override
    {
        calls.emplace_back("open");
        return openStreamWith ? openStreamWith(real_, socket) : real_.openStream(socket);
    }

    int checkOnLink(const Ipv4Endpoint& endpoint) override
    {
        calls.emplace_back("onlink");
        return checkOnLinkWith ? checkOnLinkWith(endpoint) : real_.checkOnLink(endpoint);
    }

    int connectTo(SocketHandle socket, const Ipv4Endpoint& endpoint, std::chrono::milliseconds timeout,
                  const UploadCancel* cancel) override
    {
        calls.emplace_back("connect");
        requestedTimeouts.push_back(timeout);
        announceWait("connect");
        const int error = real_.connectTo(socket, endpoint, connectTimeout.value_or(timeout), cancel);
        if (error == 0 && afterConnect) {
            afterConnect(socket);
        }
        return error;
    }

    int sendAll(SocketHandle socket, std::string_view bytes, std::chrono::milliseconds timeout,
                const UploadCancel* cancel) override
    {
        calls.emplace_back("send");
        requestedTimeouts.push_back(timeout);
        announceWait("send");
        return real_.sendAll(socket, bytes, sendTimeout.value_or(timeout), cancel);
    }

    int awaitAcknowledged(SocketHandle socket, std::size_t sentBytes, std::chrono::milliseconds timeout,
                          const UploadCancel* cancel) override
    {
        calls.emplace_back("acknowledged");
        requestedTimeouts.push_back(timeout);
        announceWait("acknowledged");
        return real_.awaitAcknowledged(socket, sentBytes, acknowledgementTimeout.value_or(timeout), cancel);
    }

    void close(SocketHandle socket) override
    {
        calls.emplace_back("close");
        real_.close(socket);
    }

private:
    void announceWait(std::string_view wait)
    {
        if (beforeWait) {
            beforeWait(wait);
        }
    }

    SocketApi& real_;
};

}  // namespace testsupport
