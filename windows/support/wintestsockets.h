#pragma once

// A SocketApi for the Windows tests: forwards to Winsock, notes every call in order, and on
// request injects a start-up fault, replaces a time-out or reaches into the connected socket.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "socketapi.h"

namespace wintest {

class TestSockets final : public SocketApi {
public:
    explicit TestSockets(SocketApi& real = systemSockets()) : real_(real) {}

    // Non-zero: start-up fails with this code, as WSAStartup reports one, and Winsock is not
    // started at all.
    int startupError = 0;
    // Replace the waits that the upload asks for.
    std::optional<std::chrono::milliseconds> connectTimeout;
    std::optional<std::chrono::milliseconds> sendTimeout;
    // Runs between a successful connect and the send.
    std::function<void(SocketHandle)> afterConnect;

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
        return real_.openStream(socket);
    }

    int connectTo(SocketHandle socket, const Ipv4Endpoint& endpoint, std::chrono::milliseconds timeout) override
    {
        calls.emplace_back("connect");
        requestedTimeouts.push_back(timeout);
        const int error = real_.connectTo(socket, endpoint, connectTimeout.value_or(timeout));
        if (error == 0 && afterConnect) {
            afterConnect(socket);
        }
        return error;
    }

    int sendAll(SocketHandle socket, std::string_view bytes, std::chrono::milliseconds timeout) override
    {
        calls.emplace_back("send");
        requestedTimeouts.push_back(timeout);
        return real_.sendAll(socket, bytes, sendTimeout.value_or(timeout));
    }

    void close(SocketHandle socket) override
    {
        calls.emplace_back("close");
        real_.close(socket);
    }

private:
    SocketApi& real_;
};

}  // namespace wintest
