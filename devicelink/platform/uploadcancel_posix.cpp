// The wake-up of a cancel on POSIX: an eventfd that poll() watches beside the
// upload's socket.

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "devicelink/uploadcancel.h"

// Without a descriptor (none left) the waits fall back to short slices.
UploadCancel::UploadCancel() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

UploadCancel::~UploadCancel()
{
    if (wake_ >= 0) {
        ::close(wake_);
    }
}

void UploadCancel::cancel()
{
    cancelled_.store(true);
    if (wake_ >= 0) {
        const std::uint64_t one = 1;
        // The counter stays non-zero, so every later poll sees it too.
        (void)!::write(wake_, &one, sizeof one);
    }
}
