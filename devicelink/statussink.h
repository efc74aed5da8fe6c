#pragma once

// The narrow way the device link narrates an upload: the window implements it
// with its status log; tests implement it with a recorder.

#include <string_view>

#include "text/colorbox.h"

class StatusSink {
public:
    virtual ~StatusSink() = default;

    // One status line in one colour, appended to the log.
    virtual void statusLine(std::u16string_view text, COLORBOX color) = 0;

    // The system's text for `error_code` (captured at the failing call),
    // as a RED line; nothing is written when the code is 0 or has no text.
    virtual void systemErrorLine(int error_code) = 0;

protected:
    StatusSink() = default;
    StatusSink(const StatusSink&) = default;
    StatusSink& operator=(const StatusSink&) = default;
};
