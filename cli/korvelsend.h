#pragma once

// korvel-send: the window's upload from a terminal or a script.

#include <string>
#include <vector>

// Exit statuses.
inline constexpr int ExitSent = 0;
inline constexpr int ExitUploadFailed = 1;
inline constexpr int ExitUsageError = 2;

// Runs the command line `arguments` (after the program's name, UTF-8) and
// returns the exit status.
int runKorvelSend(const std::vector<std::string>& arguments);
