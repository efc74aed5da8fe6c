#pragma once

// The platform half of the text helpers: one implementation file per
// platform (localetext_posix.cpp, localetext_win.cpp).

#include <string>
#include <string_view>

namespace localetext {

// Decodes `bytes` in the user's 8-bit character set, leniently (U+FFFD for
// what cannot be decoded). Returns false only when the decoder itself fails.
bool decodeLocaleBytes(std::string_view bytes, std::u16string& out);

// The system's description of `error_code`, exactly as the system words it.
std::string systemErrorDescription(int error_code);

}  // namespace localetext
