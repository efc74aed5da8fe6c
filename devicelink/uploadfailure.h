#pragma once

// What a failed upload leaves behind, so that a caller can tell the user why
// in one line after the status trace.

#include <string>

struct UploadFailure {
    std::u16string step;  // the failure line of the step, e.g. u"Failed to connect to Korvel!!"
    std::string host;     // where the upload went
    int error_code = 0;   // the system's code, captured at the failing call
};

// The failed step, the host and the system's text in one line:
// "Failed to connect to Korvel!! 192.168.4.1: Connection refused". Without a
// text from the system (code 0, or a code it has no words for) the line ends
// after the host.
std::u16string failureCauseLine(const UploadFailure& failure);

// What the user can do about the failure; empty when there is no plain advice.
std::u16string failureAdvice(const UploadFailure& failure);
