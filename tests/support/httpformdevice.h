#pragma once

// A stand-in device with a real HTTP server (cpp-httplib) that takes the form
// POST to /wifiupdate and decodes it as the device's own web server would.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// What the server made of one form: the decoded values, and how many fields
// it found in all (a stray "&" or "=" would show up as extra fields).
struct FormUpload {
    std::string ssid;
    std::string password;
    std::size_t fieldCount = 0;
};

// Listens on an ephemeral port of 127.0.0.1 and serves on its own thread
// until destroyed. Constructing an httplib server makes the process ignore
// SIGPIPE.
class HttpFormDevice {
public:
    HttpFormDevice();
    ~HttpFormDevice();
    HttpFormDevice(const HttpFormDevice&) = delete;
    HttpFormDevice& operator=(const HttpFormDevice&) = delete;

    int port() const;

    // Waits until `count` forms have arrived; false when `limit` passed first.
    bool waitForUploads(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    std::vector<FormUpload> uploads() const;

private:
    struct Server;
    std::unique_ptr<Server> server_;
};

}  // namespace testsupport
