#pragma once

// The one message the device ever gets from us: an HTTP/1.1 form POST.
// Both operations are pure: they read their arguments, keep nothing and do no
// input or output.

#include <string>
#include <vector>

// One form field; keys and values are plain bytes and either may be empty.
struct FormField {
    std::string key;
    std::string value;
};

// key=value for each field in list order, joined by "&". Every byte of a key
// or value other than A-Z a-z 0-9 - . _ ~ is sent as %XX (upper-case hex), so
// "&", "=", "+", "%" and spaces survive the device's form parser. An empty list
// gives an empty body.
std::string buildFormBody(const std::vector<FormField>& vPostReqs);

// The complete request: request line, the fixed header block, a blank line and
// the form body, with nothing after the body. `Host` goes into the Host,
// Origin and Referer headers unchanged; the port is no part of the text.
std::string buildPostRequest(const std::string& Host, const std::string& Path, const std::vector<FormField>& vPostReqs);
