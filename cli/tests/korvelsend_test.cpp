// The real korvel-send against stand-in devices on loopback: what reaches the
// device, what it prints, and how it exits. Written once for every platform;
// the Windows build runs the same tests under wine.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cli/tests/programrun.h"
#include "cli/tests/received.h"
#include "devicelink/devicetarget.h"
#include "devicelink/formrequest.h"
#include "tests/support/rawdevices.h"
#include "text/textconv.h"

namespace {

using clitest::KorvelSend;
using clitest::ProgramResult;
using clitest::received;
using clitest::runProgram;
using testsupport::RecordingDevice;

const std::string Loopback = "127.0.0.1";

// Gives the program its UTF-8 arguments and input. The test rows hold UTF-16, so one row can serve
// both the command line and windowRequest.
std::string utf8(std::u16string_view text)
{
    std::string bytes;
    str16_to_str8(text, bytes);
    return bytes;
}

// What the window sends for these two texts typed into its boxes, to `host`.
std::string windowRequest(const std::string& host, std::u16string_view ssid, std::u16string_view password)
{
    // Starts from the UTF-16 text and not from the UTF-8 bytes the program was given, so the
    // expected request does not depend on the program's own decoding of its arguments.
    std::string ssidBytes;
    std::string passwordBytes;
    str16_to_str8(ssid, ssidBytes);
    str16_to_str8(password, passwordBytes);
    return buildPostRequest(host, std::string(UploadPath), {{"ssid", ssidBytes}, {"password", passwordBytes}});
}

std::string deviceArgument(std::uint16_t port)
{
    return Loopback + ":" + std::to_string(port);
}

// Splits at each "\n" and drops it. A last line without an end still counts, an empty line in the
// middle is kept and empty text gives no lines: "a\n\nb" becomes "a", "" and "b", and "a\n"
// becomes just "a". A "\r" stays in its line.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // Without a further line end, `end` is npos and the length comes out far too large, which
        // substr cuts to what is left of the text.
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The whole trace of a successful run, in order. The first four lines also open the trace of a
// failed connect, so expectConnectFailure takes them from here by index; a line added or moved
// near the top changes that check too.
const std::vector<std::string> SuccessLines{
    "Sending network login to Korvel ...",  "Initializing connection to Korvel!!",
    "Validating connection to Korvel?",     "Connecting to Korvel!!",
    "Sending network info to Korvel!!",     "Closing connection to Korvel!!",
    "Successful upload...run update now!!",
};

// Checks that hold for every run: nothing of the password in any output, and no
// colour sequence, since the outputs are pipes.
void expectCleanOutputs(const ProgramResult& result, const std::string& password)
{
    // An empty string is found at position 0 of any text, so without this condition the rows with
    // an empty password would fail on every run.
    if (!password.empty()) {
        EXPECT_EQ(result.out.find(password), std::string::npos) << "the password is on standard output";
        EXPECT_EQ(result.err.find(password), std::string::npos) << "the password is on standard error";
    }
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << "a colour sequence on a pipe";
    EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << "a colour sequence on a pipe";
}

// A file that goes when the test ends.
class ScratchFile {
public:
    // The random number keeps test runs that share the temporary folder from writing to the same
    // file.
    ScratchFile(const std::string& name, const std::string& bytes)
        : path_(std::filesystem::temp_directory_path() /
                ("korvel-send-" + name + "-" + std::to_string(std::random_device{}())))
    {
        // Binary mode keeps "\n" and "\r\n" as the row gives them on every platform. The unnamed
        // stream closes at the end of this statement, so the bytes are in the file before a
        // program is started to read it.
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    ~ScratchFile() { std::filesystem::remove(path_); }
    // Each object removes its path when it goes, so a copy would delete the file while the other
    // object still names it.
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// --- The request, byte for byte --------------------------------------------------------------

struct Typed {
    // Becomes the last part of the test's name, where GoogleTest takes only letters, digits and
    // underscores, and it must differ between the rows of a suite.
    const char* name;
    std::u16string ssid;
    std::u16string password;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Typed.
// Without it a failing row is shown as a dump of its raw bytes.
void PrintTo(const Typed& typed, std::ostream* out)
{
    *out << typed.name;
}

class SendsWhatTheWindowSends : public testing::TestWithParam<Typed> {};

// Gives the program the text as UTF-8, the name as an argument and the password as a line of
// standard input, then compares what the device recorded with the request built from the same
// UTF-16 text.
TEST_P(SendsWhatTheWindowSends, RequestBytesEqualTheWindowsForTheSameText)
{
    const Typed& typed = GetParam();
    RecordingDevice device;
    const std::string password = utf8(typed.password);

    const ProgramResult result = runProgram(
        KorvelSend, {"--ssid", utf8(typed.ssid), "--password-stdin", "--device", deviceArgument(device.port())},
        password + "\n");

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), SuccessLines);
    EXPECT_EQ(result.err, "");
    // The program can end before the device has finished recording, so the wait has to come before
    // the bytes are read.
    ASSERT_TRUE(device.waitForConnections(1));
    // Comparing the whole list also checks the number of connections: a second recorded one fails
    // the test even when its bytes are right.
    EXPECT_EQ(received(device), std::vector<std::string>{windowRequest(Loopback, typed.ssid, typed.password)});
    expectCleanOutputs(result, password);
}

// The rows hold characters that some step on the way could treat as its own. The quoted name ends
// in a backslash, which on a Windows command line stands right before the closing quote; U+1F511
// takes two UTF-16 units; U+2029 as the whole password must not pass for a line end. In BothEmpty
// the name is an empty argument, which has to count as given.
INSTANTIATE_TEST_SUITE_P(
    TrickyText, SendsWhatTheWindowSends,
    testing::Values(Typed{"Plain", u"HomeNet", u"password123"}, Typed{"FormDelimiters", u"a&b=c", u"x=1&password=2"},
                    Typed{"PlusAndPercent", u"1+1=2", u"100%25 %zz %"},
                    Typed{"Spaces", u" leading and trailing ", u"in  between "},
                    Typed{"QuotesAndBackslashes", u"\"quoted\" 'single' back\\slash\\", u"a\\\"b\\\\"},
                    Typed{"NonAscii", u"Caf\u00e9 Wi-Fi \u00fcber",
                          u"\u043f\u0430\u0440\u043e\u043b\u044c\u5bc6\u7801\U0001F511"},
                    Typed{"NoBreakSpaceAndLineSeparator", u"Home\u00a0Net\u2028", u"\u2029"},
                    Typed{"EmptyPassword", u"OpenCafe", u""}, Typed{"BothEmpty", u"", u""}),
    [](const testing::TestParamInfo<Typed>& row) { return std::string(row.param.name); });

// --- Where the password comes from -----------------------------------------------------------

struct PasswordLine {
    const char* name;
    std::string given;     // the bytes of standard input or of the file
    std::string password;  // what the device must get
};

void PrintTo(const PasswordLine& line, std::ostream* out)
{
    *out << line.name;
}

// Both password sources run these rows, so standard input and a file must follow the same rule. A
// "\r" goes only as part of "\r\n": "secret\r\n" gives "secret", while "secret\r" and "sec\rret\n"
// keep theirs. Input with no bytes counts as an empty password and not as an error.
const std::vector<PasswordLine> PasswordLines{
    {"LineFeed", "secret\n", "secret"},
    {"CarriageReturnLineFeed", "secret\r\n", "secret"},
    {"NoLineEnd", "secret", "secret"},
    {"OnlyTheFirstLine", "first\nsecond\n", "first"},
    {"LoneCarriageReturnStays", "secret\r", "secret\r"},
    {"CarriageReturnInside", "sec\rret\n", "sec\rret"},
    {"SpacesStay", "  secret \t\n", "  secret \t"},
    {"EmptyLine", "\n", ""},
    {"EmptyInput", "", ""},
};

// Two fixtures with nothing of their own, because a suite is tied to its fixture and each password
// source needs its own test body for the same rows.
class PasswordFromStandardInput : public testing::TestWithParam<PasswordLine> {};
class PasswordFromFile : public testing::TestWithParam<PasswordLine> {};

// Takes the password as bytes, without the conversion windowRequest makes. The rows in
// PasswordLines are plain ASCII, for which UTF-8 and the typed text have the same bytes.
std::string requestWithPassword(const std::string& password)
{
    return buildPostRequest(Loopback, std::string(UploadPath), {{"ssid", "HomeNet"}, {"password", password}});
}

TEST_P(PasswordFromStandardInput, DropsOnlyTheLineEnd)
{
    RecordingDevice device;
    const ProgramResult result =
        runProgram(KorvelSend, {"--ssid", "HomeNet", "--password-stdin", "--device", deviceArgument(device.port())},
                   GetParam().given);

    EXPECT_EQ(result.exitCode, 0) << result.err;
    ASSERT_TRUE(device.waitForConnections(1));
    EXPECT_EQ(received(device), std::vector<std::string>{requestWithPassword(GetParam().password)});
    expectCleanOutputs(result, GetParam().password);
}

TEST_P(PasswordFromFile, DropsOnlyTheLineEnd)
{
    RecordingDevice device;
    // Has to live until the program has run, since its destructor removes the file.
    const ScratchFile file(std::string("password-") + GetParam().name, GetParam().given);
    // Standard input carries a different line on purpose: if the program read it in spite of
    // --password-file, the recorded request would hold the wrong password and the comparison below
    // would fail.
    const ProgramResult result = runProgram(
        KorvelSend, {"--ssid", "HomeNet", "--password-file", file.path(), "--device", deviceArgument(device.port())},
        "not the password\n");

    EXPECT_EQ(result.exitCode, 0) << result.err;
    ASSERT_TRUE(device.waitForConnections(1));
    EXPECT_EQ(received(device), std::vector<std::string>{requestWithPassword(GetParam().password)});
    expectCleanOutputs(result, GetParam().password);
}

// Shared by both suites, so the same row has the same name in each, as in
// Lines/PasswordFromFile.DropsOnlyTheLineEnd/EmptyLine.
auto lineName = [](const testing::TestParamInfo<PasswordLine>& row) { return std::string(row.param.name); };
INSTANTIATE_TEST_SUITE_P(Lines, PasswordFromStandardInput, testing::ValuesIn(PasswordLines), lineName);
INSTANTIATE_TEST_SUITE_P(Lines, PasswordFromFile, testing::ValuesIn(PasswordLines), lineName);

// --- Failures --------------------------------------------------------------------------------

const std::string Secret = "Tr0ub4dor&3 secret";

// The window's failure trace around the system's own text (its wording and line ends are the
// platform's; wine has none for some Winsock codes), then the cause line.
void expectConnectFailure(const ProgramResult& result)
{
    EXPECT_EQ(result.exitCode, 1);
    const std::vector<std::string> lines = linesOf(result.out);
    // Six lines at the start and four at the end are compared, and the system's text between them
    // may have any number of lines. The check has to stop here on fewer than ten, or the iterators
    // below could leave the vector.
    ASSERT_GE(lines.size(), 10u) << result.out;
    const std::vector<std::string> head(lines.begin(), lines.begin() + 6);
    EXPECT_EQ(head, (std::vector<std::string>{SuccessLines[0], SuccessLines[1], SuccessLines[2], SuccessLines[3],
                                              "Failed to connect to Korvel!!", "127.0.0.1"}));
    const std::vector<std::string> tail(lines.end() - 4, lines.end());
    EXPECT_EQ(tail[0], "Error sending LOGIN data to Korvel!!");
    EXPECT_EQ(tail[1], "Verify network connection and try again.");
    EXPECT_EQ(tail[2], "Error uploading data ...324");
    // rfind with position 0 can match only at the very start, so this is a test for a prefix. The
    // rest of the line is the system's wording and shows only in the failure message.
    EXPECT_EQ(tail[3].rfind("Failed to connect to Korvel!! 127.0.0.1", 0), 0u) << tail[3];
    EXPECT_EQ(result.err, "");
    expectCleanOutputs(result, Secret);
}

TEST(KorvelSendFailure, RefusedConnectExitsOneWithTheCause)
{
    const ProgramResult result = runProgram(
        KorvelSend,
        {"--ssid", "HomeNet", "--password-stdin", "--device", deviceArgument(testsupport::unusedLoopbackPort())},
        Secret + "\n");
    expectConnectFailure(result);
}

TEST(KorvelSendFailure, UnansweredConnectTimesOutAndExitsOne)
{
    // Declared before the run so that it keeps its port for as long as the program tries to
    // connect.
    const testsupport::UnresponsivePeer peer;
    const ProgramResult result = runProgram(
        KorvelSend, {"--ssid", "HomeNet", "--password-stdin", "--device", deviceArgument(peer.port())}, Secret + "\n");
    // The program has to give up by itself. A run cut off at runProgram's limit of 60 seconds
    // comes back with exit code -1, which fails the check for 1.
    expectConnectFailure(result);
}

TEST(KorvelSendQuiet, PrintsOnlyTheOutcomeLine)
{
    RecordingDevice device;
    const ProgramResult sent = runProgram(
        KorvelSend, {"--quiet", "--ssid", "HomeNet", "--password-stdin", "--device", deviceArgument(device.port())},
        Secret + "\n");
    EXPECT_EQ(sent.exitCode, 0);
    // Compared as a whole and not through linesOf, so the line end and the absence of anything
    // else are checked as well.
    EXPECT_EQ(sent.out, "Successful upload...run update now!!\n");
    EXPECT_TRUE(device.waitForConnections(1));

    // Here --quiet comes last and in the run above it comes first, so the option has to work at
    // either end of the command line.
    const ProgramResult refused = runProgram(KorvelSend,
                                             {"--ssid", "HomeNet", "--password-stdin", "--device",
                                              deviceArgument(testsupport::unusedLoopbackPort()), "--quiet"},
                                             Secret + "\n");
    EXPECT_EQ(refused.exitCode, 1);
    const std::vector<std::string> lines = linesOf(refused.out);
    ASSERT_EQ(lines.size(), 1u) << refused.out;
    // The colon and space belong to the prefix, so the line must go on to a cause after the
    // address.
    EXPECT_EQ(lines[0].rfind("Failed to connect to Korvel!! 127.0.0.1: ", 0), 0u) << lines[0];
    expectCleanOutputs(sent, Secret);
    expectCleanOutputs(refused, Secret);
}

// --- Usage errors ----------------------------------------------------------------------------

struct Misuse {
    const char* name;
    std::vector<std::string> arguments;  // --device of a recording stand-in is added
    std::string input;
    std::string named;  // what the one line on standard error must say
};

void PrintTo(const Misuse& misuse, std::ostream* out)
{
    *out << misuse.name;
}

class UsageError : public testing::TestWithParam<Misuse> {};

// Runs each wrong command line with a working device at hand, so that a program which went on in
// spite of the error would be seen connecting.
TEST_P(UsageError, ExitsTwoWithOneLineNamingItAndSendsNothing)
{
    const Misuse& misuse = GetParam();
    RecordingDevice device;
    std::vector<std::string> arguments = misuse.arguments;
    // Put in front because a row may end in an option that lacks its value. In SsidWithoutValue
    // the arguments end in --ssid, and a --device added after it would be taken as the network
    // name.
    arguments.insert(arguments.begin(), {"--device", deviceArgument(device.port())});

    const ProgramResult result = runProgram(KorvelSend, arguments, misuse.input);

    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    const std::vector<std::string> lines = linesOf(result.err);
    ASSERT_EQ(lines.size(), 1u) << result.err;
    EXPECT_EQ(lines[0].rfind("korvel-send: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(misuse.named), std::string::npos) << lines[0];
    // The rows that carry a password use this one word, in the input or in an argument, so one
    // search covers them. UnknownOptionValueNotShown depends on it: the message may name --secret
    // but not what follows the equals sign.
    EXPECT_EQ(result.err.find("hunter2"), std::string::npos) << "a password shown back";
    // A false result is the good one here, so a passing row waits out the whole limit. It is kept
    // short for that reason, yet leaves time for a connection that is recorded late.
    EXPECT_FALSE(device.waitForConnections(1, std::chrono::milliseconds(200))) << "something was sent";
}

// No ScratchFile can take this name, since theirs end in a hyphen and a number.
const std::string MissingFile = (std::filesystem::temp_directory_path() / "korvel-send-no-such-file").string();
// A path that exists but cannot be read as a file, which is a different failure from a missing
// one.
const std::string Folder = std::filesystem::temp_directory_path().string();

// Some rows also fix which error wins. TwoPasswordSources names a missing file but expects the
// message about two sources, so that check comes before the file is read. NoTerminalToAskOn has a
// password waiting on standard input, which must not be used without --password-stdin. The ports 0
// and 65536 lie just outside the range 1 to 65535.
INSTANTIATE_TEST_SUITE_P(
    Misuses, UsageError,
    testing::Values(
        Misuse{"UnknownOption",
               {"--ssid", "HomeNet", "--password-stdin", "--colour"},
               "hunter2\n",
               "unknown option --colour"},
        Misuse{"UnknownOptionValueNotShown", {"--ssid", "HomeNet", "--secret=hunter2"}, "", "unknown option --secret"},
        Misuse{"MissingSsid", {"--password-stdin"}, "hunter2\n", "missing --ssid"},
        Misuse{"SsidWithoutValue", {"--password-stdin", "--ssid"}, "hunter2\n", "--ssid needs a value"},
        Misuse{"SsidTwice", {"--ssid", "a", "--ssid", "b", "--password-stdin"}, "hunter2\n", "--ssid is given twice"},
        Misuse{"MissingPasswordFile",
               {"--ssid", "HomeNet", "--password-file", MissingFile},
               "",
               "cannot read the password"},
        Misuse{
            "PasswordFileIsAFolder", {"--ssid", "HomeNet", "--password-file", Folder}, "", "cannot read the password"},
        Misuse{"TwoPasswordSources",
               {"--ssid", "HomeNet", "--password-stdin", "--password-file", MissingFile},
               "hunter2\n",
               "two sources"},
        Misuse{"PasswordOption", {"--ssid", "HomeNet", "--password=hunter2"}, "", "never taken from the command line"},
        Misuse{"PasswordAsArgument", {"--ssid", "HomeNet", "hunter2"}, "", "unexpected argument"},
        Misuse{"NoTerminalToAskOn", {"--ssid", "HomeNet"}, "hunter2\n", "no password"},
        Misuse{"PasswordNotUtf8", {"--ssid", "HomeNet", "--password-stdin"}, "hunter2\xff\n", "not UTF-8"},
        Misuse{"DeviceNotAnAddress",
               {"--ssid", "HomeNet", "--password-stdin", "--device", "korvel.local"},
               "hunter2\n",
               "--device"},
        Misuse{"DeviceAddressShort",
               {"--ssid", "HomeNet", "--password-stdin", "--device", "192.168.4"},
               "hunter2\n",
               "--device"},
        Misuse{"DevicePortZero",
               {"--ssid", "HomeNet", "--password-stdin", "--device", "127.0.0.1:0"},
               "hunter2\n",
               "--device"},
        Misuse{"DevicePortTooLarge",
               {"--ssid", "HomeNet", "--password-stdin", "--device", "127.0.0.1:65536"},
               "hunter2\n",
               "--device"}),
    [](const testing::TestParamInfo<Misuse>& row) { return std::string(row.param.name); });

// --- Help and version ------------------------------------------------------------------------

TEST(KorvelSendInformation, VersionLine)
{
    const ProgramResult result = runProgram(KorvelSend, {"--version"});
    EXPECT_EQ(result.exitCode, 0);
    // The whole output is compared, so a new version number has to be changed here too.
    EXPECT_EQ(result.out, "korvel-send 1.26\n");
    EXPECT_EQ(result.err, "");
}

TEST(KorvelSendInformation, HelpNamesEveryOptionAndTheExitStatuses)
{
    // The command line has no password source, which is a usage error by itself. With --help it
    // must still end with 0 and print the help.
    const ProgramResult result = runProgram(KorvelSend, {"--ssid", "HomeNet", "--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.rfind("Usage: korvel-send --ssid NAME", 0), 0u) << result.out;
    // Each text is looked for on its own, so the order and layout of the help may change but not
    // these spellings.
    for (const char* option : {"--password-stdin", "--password-file FILE", "--device HOST[:PORT]", "--allow-routed",
                               "--quiet", "--no-color", "--version", "Exit status: 0 sent, 1 the upload failed, 2"}) {
        EXPECT_NE(result.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(result.err, "");
}

}  // namespace
