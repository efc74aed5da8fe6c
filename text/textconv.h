#pragma once

// Bridges between window text (UTF-16 code units) and byte strings.
// Qt-free, so the device link can use them on any platform.

#include <string>
#include <string_view>

// Window text -> bytes as UTF-8, every character whole. An unpaired surrogate
// becomes U+FFFD; U+0000 stays a single zero byte. `outfile` is replaced.
void str16_to_str8(std::u16string_view str_in, std::string& outfile);

// Bytes -> window text, decoded in the character set of the user's locale.
// Decoding goes by length (zero bytes become U+0000) and is lenient: bytes the
// character set cannot decode come out as U+FFFD. `outfile` is replaced.
// Throws std::out_of_range for inputs beyond INT_MAX and std::invalid_argument
// when the platform's decoder itself fails.
void str8_to_str16(std::u16string& outfile, std::string str_in);
