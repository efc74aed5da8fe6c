#include "app/backgroundupload.h"

#include <QMetaObject>
#include <QObject>

#include <utility>

#include "devicelink/devicetarget.h"
#include "devicelink/postwebpage.h"

BackgroundUpload::BackgroundUpload(QObject* receiver, Handlers handlers)
    : receiver_(receiver), handlers_(std::move(handlers))
{
}

BackgroundUpload::~BackgroundUpload()
{
    cancelAndWait();
}

bool BackgroundUpload::start(std::vector<FormField> fields)
{
    if (running()) {
        return false;
    }
    cancel_ = std::make_unique<UploadCancel>();
    ++generation_;
    worker_ = std::thread(&BackgroundUpload::run, this, std::move(fields));
    return true;
}

void BackgroundUpload::cancelAndWait()
{
    if (!running()) {
        return;
    }
    cancel_->cancel();
    worker_.join();
    cancel_.reset();  // and with it what wakes the waits
}

void BackgroundUpload::run(std::vector<FormField> fields)
{
    QueuedSink sink(*this);
    UploadOptions options;
    options.cancel = cancel_.get();
    UploadFailure failure;
    const bool failed = postWebPage(std::string(DeviceAddress), DevicePort, std::string(UploadPath), std::move(fields),
                                    sink, options, failure);
    if (!cancel_->cancelled()) {
        post([this, failed, failure] { finish(failed, failure); });
    }
}

void BackgroundUpload::post(std::function<void()> call)
{
    // Queued calls from one thread to one receiver arrive in the order posted.
    // They are dropped with the receiver, and once their upload was cancelled,
    // since then nobody waits for the rest of the story.
    QMetaObject::invokeMethod(
        receiver_,
        [this, generation = generation_, call = std::move(call)] {
            if (generation == generation_ && running() && !cancel_->cancelled()) {
                call();
            }
        },
        Qt::QueuedConnection);
}

void BackgroundUpload::finish(bool failed, const UploadFailure& failure)
{
    // The worker's last act was to post this call: the join is immediate.
    worker_.join();
    cancel_.reset();
    handlers_.finished(failed, failure);
}

void BackgroundUpload::QueuedSink::statusLine(std::u16string_view text, COLORBOX color)
{
    owner_.post([&owner = owner_, line = std::u16string(text), color] { owner.handlers_.line(line, color); });
}

void BackgroundUpload::QueuedSink::systemErrorLine(int error_code)
{
    owner_.post([&owner = owner_, error_code] { owner.handlers_.systemError(error_code); });
}
