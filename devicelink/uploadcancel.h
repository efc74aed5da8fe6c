#pragma once

// Lets another thread end an upload that is under way, so that a window
// closing during an upload does not wait for it.

#include <atomic>

class UploadCancel {
public:
    // Safe from any thread; the upload stops at its next step or wait.
    void cancel() { cancelled_.store(true); }
    bool cancelled() const { return cancelled_.load(); }

private:
    std::atomic<bool> cancelled_{false};
};
