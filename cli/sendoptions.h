#pragma once

// korvel-send's command line: what to send where, or what went wrong with it.

#include <optional>
#include <string>
#include <vector>

enum class PasswordSource {
    Prompt,  // asked for on the terminal, not shown
    StandardInput,
    File,
};

struct SendOptions {
    std::string ssid;  // as given (UTF-8)
    PasswordSource passwordSource = PasswordSource::Prompt;
    std::string passwordFile;
    std::string host;
    int port = 0;
    bool allowRouted = false;
    bool quiet = false;
    bool noColor = false;
};

struct ParsedCommand {
    enum class Action {
        Send,
        Help,
        Version,
        UsageError,
    };
    Action action = Action::UsageError;
    SendOptions options;
    std::string usageError;  // one line naming the fault; never holds a value that may be a password
};

// Reads the arguments after the program's name. --help and --version act
// where they stand; a fault before them is reported instead.
ParsedCommand parseCommandLine(const std::vector<std::string>& arguments);

// "192.168.4.1" or "192.168.4.1:8080": four decimal parts 0-255 and a port
// 1-65535 (80 when left out).
struct DeviceEndpoint {
    std::string host;
    int port = 0;
};
std::optional<DeviceEndpoint> parseDevice(const std::string& text);
