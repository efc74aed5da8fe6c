/*
 * An HTTP server on its own thread decodes each form posted to /wifiupdate and stores the result,
 * while the test's thread waits for results and copies them out. The handler and the readers share
 * the upload list under one mutex, and each arrival wakes the waiters. The constructor returns
 * once the server is running, and the destructor stops it before joining its thread.
 */
#include "tests/support/httpformdevice.h"

#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace testsupport {

struct HttpFormDevice::Server {
    httplib::Server http;
    int port = 0;
    std::thread thread;

    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::vector<FormUpload> uploads;

    void take(const httplib::Request& request)
    {
        // The count covers every parsed parameter: a body of ssid=a&password=b&c=d gives 3, not 2.
        FormUpload upload{request.get_param_value("ssid"), request.get_param_value("password"), request.params.size()};
        {
            const std::lock_guard lock(mutex);
            uploads.push_back(std::move(upload));
        }
        arrived.notify_all();
    }
};

HttpFormDevice::HttpFormDevice() : server_(std::make_unique<Server>())
{
    Server& server = *server_;
    server.http.Post("/wifiupdate", [&server](const httplib::Request& request, httplib::Response& response) {
        server.take(request);
        response.set_content("saved", "text/plain");
    });
    // Bound before the thread starts and never changed afterwards, so port() reads it without the
    // lock.
    server.port = server.http.bind_to_any_port("127.0.0.1");
    if (server.port <= 0) {
        throw std::runtime_error("the HTTP stand-in could not bind to 127.0.0.1");
    }
    server.thread = std::thread([&server] { server.http.listen_after_bind(); });
    // stop() only reaches a server that is already running.
    while (!server.http.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

HttpFormDevice::~HttpFormDevice()
{
    // stop() makes listen_after_bind() return; without it the join would wait forever.
    server_->http.stop();
    server_->thread.join();
}

int HttpFormDevice::port() const
{
    return server_->port;
}

bool HttpFormDevice::waitForUploads(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(server_->mutex);
    return server_->arrived.wait_for(lock, limit, [&] { return server_->uploads.size() >= count; });
}

std::vector<FormUpload> HttpFormDevice::uploads() const
{
    const std::lock_guard lock(server_->mutex);
    return server_->uploads;
}

}  // namespace testsupport
