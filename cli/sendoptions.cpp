/*
 * Turns the argument list into a ParsedCommand in one walk from left to right, with no input or
 * output of its own. parseCommandLine makes a Parser for a single run; the Parser holds the list
 * by reference, an index of the next unread argument and the one result that its helpers fill in.
 * A helper that returns false has already stored the usage error, so the walk only has to return
 * the result. Device addresses go through parseDevice, which takes numeric IPv4 text and looks
 * nothing up.
 */
#include "cli/sendoptions.h"

#include <string_view>

#include "devicelink/devicetarget.h"

namespace {

constexpr std::string_view NoPasswordOnCommandLine =
    "the password is never taken from the command line (any user can read it there): use --password-stdin, "
    "--password-file FILE or the prompt";

// The length is bounded before the sum, so value stays at 99999 or less and cannot overflow an
// int. Empty text, signs and spaces give no number. Leading zeros are accepted: "00080" is 80,
// while "65536" against a largest of 65535 is refused.
std::optional<int> decimalAtMost(std::string_view digits, int largest)
{
    if (digits.empty() || digits.size() > 5) {
        return std::nullopt;
    }
    int value = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        value = value * 10 + (digit - '0');
    }
    if (value > largest) {
        return std::nullopt;
    }
    return value;
}

bool isDottedQuad(std::string_view text)
{
    // The first three rounds each cut off one part and its dot; the last takes all that is left.
    // In "1.2.3.4.5" that is "4.5", whose dot is no digit, so a fifth part is refused.
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = text.find('.');
        const std::string_view number = part < 3 ? text.substr(0, dot) : text;
        if ((part < 3 && dot == std::string_view::npos) || number.size() > 3 || !decimalAtMost(number, 255)) {
            return false;
        }
        text.remove_prefix(part < 3 ? dot + 1 : text.size());
    }
    return true;
}

// Walks the arguments once; the first fault ends the walk.
class Parser {
public:
    explicit Parser(const std::vector<std::string>& arguments) : arguments_(arguments) {}

    ParsedCommand run()
    {
        // Set before the walk, so that --device only has to overwrite them.
        result_.options.host = std::string(DeviceAddress);
        result_.options.port = DevicePort;
        bool ssidGiven = false;
        bool deviceGiven = false;
        bool passwordSourceGiven = false;
        for (next_ = 0; next_ < arguments_.size();) {
            // next_ moves past the argument at once: value() then finds a separate value at next_,
            // and the message for a stray word can use next_ as a position counted from 1.
            const std::string& argument = arguments_[next_++];
            const std::string_view name = optionName(argument);
            if (name == "--help") {
                return action(ParsedCommand::Action::Help);
            }
            if (name == "--version") {
                return action(ParsedCommand::Action::Version);
            }
            if (name == "--ssid") {
                if (!once(ssidGiven, name) || !value(argument, result_.options.ssid)) {
                    return result_;
                }
            } else if (name == "--password-stdin" || name == "--password-file") {
                // One variable serves both options, so the same source named twice is refused as
                // well.
                if (passwordSourceGiven) {
                    return fault("--password-stdin and --password-file name two sources: give one");
                }
                passwordSourceGiven = true;
                if (name == "--password-stdin") {
                    result_.options.passwordSource = PasswordSource::StandardInput;
                    if (!flag(argument)) {
                        return result_;
                    }
                } else {
                    result_.options.passwordSource = PasswordSource::File;
                    if (!value(argument, result_.options.passwordFile)) {
                        return result_;
                    }
                }
            } else if (name == "--device") {
                std::string text;
                if (!once(deviceGiven, name) || !value(argument, text)) {
                    return result_;
                }
                const std::optional<DeviceEndpoint> device = parseDevice(text);
                if (!device) {
                    return fault("--device wants HOST[:PORT], an IPv4 address and a port from 1 to 65535, not \"" +
                                 text + "\"");
                }
                result_.options.host = device->host;
                result_.options.port = device->port;
            } else if (name == "--allow-routed" || name == "--quiet" || name == "--no-color") {
                bool& setting = name == "--allow-routed" ? result_.options.allowRouted
                                : name == "--quiet"      ? result_.options.quiet
                                                         : result_.options.noColor;
                // There is no once() for these three: a repeat only sets true again.
                setting = true;
                if (!flag(argument)) {
                    return result_;
                }
            } else if (name == "--password" || name == "-p") {
                // Compared by name alone, so "--password=secret" ends here too, and the fixed text
                // leaves the value out. This has to come before the general "--" branch, which
                // would call it an unknown option.
                return fault(std::string(NoPasswordOnCommandLine));
            } else if (name.rfind("--", 0) == 0) {
                return fault("unknown option " + std::string(name) + " (korvel-send --help lists them)");
            } else {
                // Not echoed (nor is "-x"): a stray word on this command line may well be the password.
                return fault("unexpected argument " + std::to_string(next_) + "; " +
                             std::string(NoPasswordOnCommandLine));
            }
        }
        // Tested only after the walk, because --ssid may stand anywhere and --help or --version
        // needs no network name.
        if (!ssidGiven) {
            return fault("missing --ssid NAME, the network's name (korvel-send --help)");
        }
        return action(ParsedCommand::Action::Send);
    }

private:
    // "--name" of "--name=value"; only the name is ever shown back.
    static std::string_view optionName(std::string_view argument)
    {
        if (argument.rfind("--", 0) == 0) {
            return argument.substr(0, argument.find('='));
        }
        return argument;
    }

    bool value(const std::string& argument, std::string& out)
    {
        // The first equals sign divides name from value, so "--ssid=a=b" gives "a=b".
        const std::size_t equals = argument.find('=');
        if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            out = argument.substr(equals + 1);
            return true;
        }
        if (next_ >= arguments_.size()) {
            fault(argument + " needs a value");
            return false;
        }
        // The next argument is taken whole, even if it starts with dashes; moving next_ past it
        // keeps the walk from reading it as an option.
        out = arguments_[next_++];
        return true;
    }

    bool flag(const std::string& argument)
    {
        if (argument.find('=') != std::string::npos) {
            fault(std::string(optionName(argument)) + " takes no value");
            return false;
        }
        return true;
    }

    bool once(bool& given, std::string_view name)
    {
        if (given) {
            fault(std::string(name) + " is given twice");
            return false;
        }
        given = true;
        return true;
    }

    ParsedCommand& action(ParsedCommand::Action chosen)
    {
        result_.action = chosen;
        return result_;
    }

    // run() returns this reference as its own copy of the result; value(), flag() and once()
    // ignore it and return false instead.
    ParsedCommand& fault(std::string message)
    {
        result_.action = ParsedCommand::Action::UsageError;
        result_.usageError = std::move(message);
        return result_;
    }

    const std::vector<std::string>& arguments_;
    std::size_t next_ = 0;
    ParsedCommand result_;
};

}  // namespace

std::optional<DeviceEndpoint> parseDevice(const std::string& text)
{
    const std::size_t colon = text.find(':');
    // Without a colon, substr gets npos and takes the whole text as the host, and the port stays
    // DevicePort.
    DeviceEndpoint device{text.substr(0, colon), DevicePort};
    if (!isDottedQuad(device.host)) {
        return std::nullopt;
    }
    if (colon != std::string::npos) {
        const std::optional<int> port = decimalAtMost(std::string_view(text).substr(colon + 1), 65535);
        if (!port || *port == 0) {
            return std::nullopt;
        }
        device.port = *port;
    }
    return device;
}

ParsedCommand parseCommandLine(const std::vector<std::string>& arguments)
{
    return Parser(arguments).run();
}
