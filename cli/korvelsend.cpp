/*
 * Turns one command line into at most one upload and an exit status. runKorvelSend answers help,
 * version and usage errors itself and leaves the rest to send, which checks the network name,
 * reads and checks the password, and only then opens a ConsoleSink and calls postWebPage. What
 * stops it before the upload goes to standard error with ExitUsageError; after that, lines go
 * through the sink, where quiet leaves only the outcome line.
 */
#include "cli/korvelsend.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "cli/consolesink.h"
#include "cli/platform/console.h"
#include "cli/sendoptions.h"
#include "cli/typedtext.h"
#include "devicelink/devicetarget.h"
#include "devicelink/postwebpage.h"
#include "text/systemerror.h"

namespace {

// The statuses in the last line are the Exit constants written out by hand, so a change to those
// needs one here.
constexpr std::string_view HelpText =
    "Usage: korvel-send --ssid NAME [--password-stdin | --password-file FILE]\n"
    "                   [--device HOST[:PORT]] [--allow-routed] [--quiet] [--no-color]\n"
    "       korvel-send --help | --version\n"
    "\n"
    "Hands a Korvel device the name and password of a Wi-Fi network, as Korvel\n"
    "Updater's \"Enter Network Info\" does. Join this PC to the device's own Wi-Fi\n"
    "access point first.\n"
    "\n"
    "  --ssid NAME           the network's name (SSID); may be empty\n"
    "  --password-stdin      read the password from the first line of standard input\n"
    "  --password-file FILE  read the password from the first line of FILE\n"
    "                        (with neither, it is asked for on the terminal, unseen;\n"
    "                        only the line end is dropped; an empty one is allowed)\n"
    "  --device HOST[:PORT]  the device's IPv4 address and port (192.168.4.1:80)\n"
    "  --allow-routed        send also when HOST is on no network this PC is on\n"
    "  --quiet               print only the line that tells how it ended\n"
    "  --no-color            no colours (nor when NO_COLOR is set)\n"
    "\n"
    "Exit status: 0 sent, 1 the upload failed, 2 a usage error.\n";

// Written to standard error by readHiddenLine, so it stays out of redirected output.
constexpr std::string_view PasswordPrompt = "Password: ";

// The system's text within one line: Windows ends its texts with a line break.
std::string systemText(int error_code)
{
    std::string text = describeSystemError(error_code);
    // A text ending in ".\r\n" loses the "\n", then the "\r", and keeps its full stop. The empty
    // test comes first because back() on an empty string is undefined.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// Without a `line`, usageError says why. A `line` that holds an empty string is a valid, empty
// password.
struct Password {
    std::optional<std::string> line;  // as read, line end included
    std::string usageError;
};

Password readPassword(const SendOptions& options)
{
    console::LineRead read;
    std::string source;
    switch (options.passwordSource) {
    case PasswordSource::Prompt:
        // Checked before the prompt, so a script without a password option gets an error and its
        // standard input is left unread.
        if (!console::inputIsTerminal()) {
            return {std::nullopt,
                    "no password: standard input is no terminal to ask on; use --password-stdin or --password-file"};
        }
        read = console::readHiddenLine(PasswordPrompt);
        source = "the terminal";
        break;
    case PasswordSource::StandardInput:
        read = console::readInputLine();
        source = "standard input";
        break;
    case PasswordSource::File:
        read = console::readFileLine(options.passwordFile);
        source = "the password file " + options.passwordFile;
        break;
    }
    // Input that ends at once is no error on POSIX: the read is ok with no bytes, and the password
    // is empty.
    if (!read.ok) {
        return {std::nullopt, "cannot read the password from " + source + ": " + systemText(read.error)};
    }
    return {std::move(read.bytes), {}};
}

bool coloursWanted(const SendOptions& options)
{
    // An empty NO_COLOR counts as unset, as the NO_COLOR convention has it.
    const char* noColor = std::getenv("NO_COLOR");
    // NO_COLOR=1 turns colours off; NO_COLOR= does not.
    const bool colourRefused = options.noColor || (noColor != nullptr && noColor[0] != '\0');
    // enableColours comes last because it may change the terminal; it is not reached when colours
    // are refused or output goes to a file or pipe.
    return !colourRefused && console::outputIsTerminal() && console::enableColours();
}

// Returns the status, so that callers can report and leave in one statement. The message does not
// pass through the sink, so quiet does not hide it.
int usageError(std::string_view message)
{
    std::string line = "korvel-send: ";
    line.append(message).push_back('\n');
    console::writeError(line);
    return ExitUsageError;
}

// The window's closing lines after a failed upload, then why it failed.
void reportFailure(ConsoleSink& sink, const UploadFailure& failure)
{
    sink.statusLine(u"Error sending LOGIN data to Korvel!!", RED);
    sink.statusLine(u"Verify network connection and try again.", BLUE);
    sink.statusLine(u"Error uploading data ...324", RED);
    // The only line here that quiet lets through, so it has to tell the cause by itself.
    sink.outcomeLine(failureCauseLine(failure), RED);
    if (const std::u16string advice = failureAdvice(failure); !advice.empty()) {
        sink.statusLine(advice, BLUE);
    }
}

int send(const SendOptions& options)
{
    // Checked before the password is read, so nobody types one for a name that cannot be sent.
    const std::optional<std::string> ssid = windowBytesOf(options.ssid);
    if (!ssid) {
        return usageError("the network name is not UTF-8 text");
    }
    const Password typed = readPassword(options);
    if (!typed.line) {
        return usageError(typed.usageError);
    }
    // Only the line end goes: "my pass \n" becomes "my pass ", with its last space kept.
    std::optional<std::string> password = windowBytesOf(withoutLineEnd(*typed.line));
    if (!password) {
        return usageError("the password is not UTF-8 text");
    }

    // Made after the hidden read is over, when the terminal has its own settings back.
    ConsoleSink sink({coloursWanted(options), options.quiet});
    sink.statusLine(u"Sending network login to Korvel ...", BLUE);
    std::vector<FormField> fields{{"ssid", *ssid}, {"password", std::move(*password)}};
    UploadOptions upload;
    upload.allowRouted = options.allowRouted;
    UploadFailure failure;
    // True means the upload failed, and `failure` is read only then.
    if (postWebPage(options.host, options.port, std::string(UploadPath), std::move(fields), sink, upload, failure)) {
        reportFailure(sink, failure);
        return ExitUploadFailed;
    }
    sink.outcomeLine(u"Successful upload...run update now!!", GREEN);
    return ExitSent;
}

}  // namespace

int runKorvelSend(const std::vector<std::string>& arguments)
{
    const ParsedCommand command = parseCommandLine(arguments);
    switch (command.action) {
    case ParsedCommand::Action::Help: console::writeOutput(HelpText); return ExitSent;
    // The literals are joined at compile time, so KORVEL_VERSION must itself be a string literal.
    case ParsedCommand::Action::Version: console::writeOutput("korvel-send " KORVEL_VERSION "\n"); return ExitSent;
    case ParsedCommand::Action::UsageError: return usageError(command.usageError);
    // The one action that leaves the switch; the others have returned by now.
    case ParsedCommand::Action::Send: break;
    }
    return send(command.options);
}
