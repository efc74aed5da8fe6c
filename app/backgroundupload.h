#pragma once

// Runs one upload at a time on a thread of its own, so that the window keeps
// repainting and answering while the device link waits on the network.

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devicelink/formrequest.h"
#include "devicelink/statussink.h"
#include "devicelink/uploadcancel.h"
#include "devicelink/uploadfailure.h"

class QObject;

class BackgroundUpload {
public:
    // Called on the thread of `receiver`, in the order the upload wrote them:
    // each status line, each system error code, then the end of the upload.
    struct Handlers {
        std::function<void(const std::u16string& text, COLORBOX color)> line;
        std::function<void(int error_code)> systemError;
        std::function<void(bool failed, const UploadFailure& failure)> finished;
    };

    BackgroundUpload(QObject* receiver, Handlers handlers);
    ~BackgroundUpload();
    BackgroundUpload(const BackgroundUpload&) = delete;
    BackgroundUpload& operator=(const BackgroundUpload&) = delete;

    // Starts the upload of `fields` to the device unless one is under way.
    bool start(std::vector<FormField> fields);
    bool running() const { return worker_.joinable(); }

    // Ends the upload under way, if any, and waits for its thread; what it
    // has not yet handed over is dropped, its end is never reported.
    void cancelAndWait();

private:
    // Queues each call of the worker to the receiver's thread.
    class QueuedSink : public StatusSink {
    public:
        explicit QueuedSink(BackgroundUpload& owner) : owner_(owner) {}
        void statusLine(std::u16string_view text, COLORBOX color) override;
        void systemErrorLine(int error_code) override;

    private:
        BackgroundUpload& owner_;
    };

    void run(std::vector<FormField> fields);
    void post(std::function<void()> call);  // from the worker thread
    void finish(bool failed, const UploadFailure& failure);

    QObject* receiver_;
    Handlers handlers_;
    std::unique_ptr<UploadCancel> cancel_;
    unsigned generation_ = 0;  // which upload a queued call belongs to
    std::thread worker_;
};
