// The wake-up of a cancel on Windows: none of its own. select() cannot watch
// an event beside a socket, so the Winsock waits look at the flag between
// short slices instead.

#include "devicelink/uploadcancel.h"

UploadCancel::UploadCancel() = default;

UploadCancel::~UploadCancel() = default;

void UploadCancel::cancel()
{
    cancelled_.store(true);
}
