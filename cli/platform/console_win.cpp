// korvel-send's platform half on Windows: the UTF-16 command line, the console's own calls for
// text, colours and the hidden password, and files by their UTF-16 names.

// WIN32_LEAN_AND_MEAN and NOMINMAX come from CMake.
#include <windows.h>

// After windows.h, which it builds on.
#include <shellapi.h>

#include <cwchar>
#include <iterator>
#include <string>

#include "cli/platform/console.h"
#include "text/textconv.h"

namespace console {

namespace {

std::wstring wideFromUtf8(std::string_view text)
{
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0) {
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), units);
    }
    return wide;
}

// The window's own conversion, so that a name typed at the console goes out as it would from
// the window.
std::string utf8FromWide(const wchar_t* units, std::size_t count)
{
    std::string bytes;
    str16_to_str8(std::u16string_view(reinterpret_cast<const char16_t*>(units), count), bytes);
    return bytes;
}

bool isConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

void writeTo(DWORD which, std::string_view text)
{
    const HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || text.empty()) {
        return;
    }
    if (isConsole(handle)) {
        const std::wstring wide = wideFromUtf8(text);
        DWORD written = 0;
        ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    while (!text.empty()) {
        DWORD written = 0;
        if (!::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0) {
            return;
        }
        text.remove_prefix(written);
    }
}

// Bytes up to and including the first "\n", or to the end of the input. A pipe whose writer has
// gone reports ERROR_BROKEN_PIPE: that is the end of the input, not a failure.
LineRead readLine(HANDLE handle)
{
    LineRead line;
    char chunk[4096];
    for (;;) {
        DWORD count = 0;
        if (!::ReadFile(handle, chunk, static_cast<DWORD>(sizeof chunk), &count, nullptr)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
                break;
            }
            line.error = static_cast<int>(error);
            return line;
        }
        if (count == 0) {
            break;
        }
        const std::string_view got(chunk, count);
        const std::size_t end = got.find('\n');
        if (end != std::string_view::npos) {
            line.bytes.append(got.substr(0, end + 1));
            break;
        }
        line.bytes.append(got);
    }
    line.ok = true;
    return line;
}

// The console's input mode while the password is typed, for the Ctrl+C handler that puts it
// back before the default handler ends the program.
HANDLE hiddenInput = nullptr;
DWORD savedInputMode = 0;

BOOL WINAPI restoreInputMode(DWORD /*event*/)
{
    ::SetConsoleMode(hiddenInput, savedInputMode);
    return FALSE;
}

// Echo off on the console's input for as long as it lives.
class HiddenConsoleInput {
public:
    explicit HiddenConsoleInput(HANDLE input)
    {
        if (::GetConsoleMode(input, &savedInputMode)) {
            hiddenInput = input;
            ::SetConsoleCtrlHandler(restoreInputMode, TRUE);
            const DWORD hidden =
                (savedInputMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
            active_ = ::SetConsoleMode(input, hidden) != 0;
        }
    }
    ~HiddenConsoleInput()
    {
        if (active_) {
            ::SetConsoleMode(hiddenInput, savedInputMode);
        }
        if (hiddenInput != nullptr) {
            ::SetConsoleCtrlHandler(restoreInputMode, FALSE);
        }
    }
    HiddenConsoleInput(const HiddenConsoleInput&) = delete;
    HiddenConsoleInput& operator=(const HiddenConsoleInput&) = delete;

private:
    bool active_ = false;
};

}  // namespace

void prepareStandardStreams()
{
    // Windows hands a missing standard stream over as no handle at all; writes to it are dropped.
}

std::vector<std::string> arguments(int /*argc*/, char** /*argv*/)
{
    std::vector<std::string> result;
    int count = 0;
    wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (words == nullptr) {
        return result;
    }
    for (int i = 1; i < count; ++i) {
        result.push_back(utf8FromWide(words[i], std::wcslen(words[i])));
    }
    ::LocalFree(words);
    return result;
}

bool outputIsTerminal()
{
    return isConsole(::GetStdHandle(STD_OUTPUT_HANDLE));
}

bool inputIsTerminal()
{
    return isConsole(::GetStdHandle(STD_INPUT_HANDLE));
}

bool enableColours()
{
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    return ::GetConsoleMode(output, &mode) &&
           ::SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING | ENABLE_PROCESSED_OUTPUT);
}

void writeOutput(std::string_view text)
{
    writeTo(STD_OUTPUT_HANDLE, text);
}

void writeError(std::string_view text)
{
    writeTo(STD_ERROR_HANDLE, text);
}

LineRead readInputLine()
{
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
        return LineRead{true, {}, 0};
    }
    return readLine(input);
}

LineRead readFileLine(const std::string& path)
{
    const HANDLE file = ::CreateFileW(wideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return LineRead{false, {}, static_cast<int>(::GetLastError())};
    }
    LineRead line = readLine(file);
    ::CloseHandle(file);
    return line;
}

LineRead readHiddenLine(std::string_view prompt)
{
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    const HiddenConsoleInput hidden(input);
    writeError(prompt);
    std::wstring typed;
    wchar_t units[256];
    for (;;) {
        DWORD count = 0;
        if (!::ReadConsoleW(input, units, static_cast<DWORD>(std::size(units)), &count, nullptr)) {
            return LineRead{false, {}, static_cast<int>(::GetLastError())};
        }
        typed.append(units, count);
        if (count == 0 || typed.find(L'\n') != std::wstring::npos) {
            break;
        }
    }
    writeError("\r\n");  // the Enter that was not shown
    typed.erase(typed.find(L'\n') == std::wstring::npos ? typed.size() : typed.find(L'\n') + 1);
    return LineRead{true, utf8FromWide(typed.data(), typed.size()), 0};
}

}  // namespace console
