#pragma once

// Lets another thread end an upload that is under way, so that a window
// closing during an upload does not wait for it.

#include <atomic>

class UploadCancel {
public:
    UploadCancel();
    ~UploadCancel();
    UploadCancel(const UploadCancel&) = delete;
    UploadCancel& operator=(const UploadCancel&) = delete;

    // Safe from any thread, and more than once: every wait of the upload ends
    // at once, and the upload fails at its next step.
    void cancel();
    bool cancelled() const { return cancelled_.load(); }

    // What the socket waits watch beside their socket: a descriptor that turns
    // readable once cancel() has run (POSIX). -1 where there is none (Windows,
    // or no descriptor could be had); the waits then look at cancelled() in
    // slices short enough to count as at once.
    int wakeDescriptor() const { return wake_; }

private:
    std::atomic<bool> cancelled_{false};
    int wake_ = -1;
};
