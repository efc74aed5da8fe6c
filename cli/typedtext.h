#pragma once

// What the user gives korvel-send as text (an argument, a line of a file or
// of the terminal, all UTF-8) turned into the bytes the window would send for
// the same text typed into its boxes.

#include <optional>
#include <string>
#include <string_view>

// The text as window text, then through the window's str16_to_str8. Nothing
// when the bytes are not UTF-8: they name no text, and sending them changed
// would give the device something the user never typed.
std::optional<std::string> windowBytesOf(std::string_view utf8);

// `line` without its line end: one "\n" or "\r\n" at its end, nothing else.
std::string withoutLineEnd(std::string line);
