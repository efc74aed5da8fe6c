#pragma once

// The operating system's text for an error number, kept in one program-wide
// buffer of 256 bytes (at most 255 bytes of text plus the terminator).

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::size_t SystemMessageBufferSize = 256;

// Error number 0 means "no error": returns "Undefined System Error" and
// leaves the buffer as it was. Otherwise fills the buffer with the system's
// text for `error_code`, untrimmed (empty when the system has none; cut at the
// last whole character within 255 bytes when longer) and returns it. The
// returned pointer stays valid; its contents change with the next call.
const char* fetchSystemErrorText(int error_code);

// The system's text for `error_code`, as fetchSystemErrorText words it but
// in a string of its own, so that any thread may ask.
std::string describeSystemError(int error_code);

// Puts `text` into the buffer as fetchSystemErrorText does with the system's
// text, cut to fit, and returns the buffer.
const char* storeSystemErrorText(std::string_view text);

// The status line for `fetched`, the text fetchSystemErrorText gave for
// `error_code`, as window text; empty (no line) for 0 and for a code the
// system has no text for.
std::u16string systemErrorStatusLine(int error_code, const char* fetched);

inline constexpr const char* UndefinedSystemError = "Undefined System Error";
