// The child process on Windows: CreateProcessW with a command line quoted as CommandLineToArgvW
// splits it, and the three standard streams on anonymous pipes.

#include <windows.h>

#include <thread>

#include "cli/tests/programrun.h"

namespace clitest {

namespace {

constexpr DWORD RunLimitMilliseconds = 60000;

std::wstring wide(const std::string& utf8)
{
    if (utf8.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf8.size());
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(units), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, text.data(), units);
    return text;
}

// One argument in double quotes: backslashes are doubled only before a quote (one of their own
// or the closing one), and a quote gets a backslash.
std::wstring quoted(const std::wstring& argument)
{
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t unit : argument) {
        if (unit == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(unit == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(unit);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

// A Unix path, as the cross build under wine has it: wine shows the root as drive Z:.
std::wstring windowsPath(const std::string& path)
{
    std::wstring converted = wide(path);
    if (!converted.empty() && converted.front() == L'/') {
        converted.insert(0, L"Z:");
    }
    for (wchar_t& unit : converted) {
        if (unit == L'/') {
            unit = L'\\';
        }
    }
    return converted;
}

struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    // The child's end is inherited, ours is not.
    explicit Pipe(bool childReads)
    {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        ::CreatePipe(&read, &write, &inherit, 0);
        ::SetHandleInformation(childReads ? write : read, HANDLE_FLAG_INHERIT, 0);
    }
};

void drain(HANDLE from, std::string& into)
{
    char chunk[4096];
    DWORD count = 0;
    while (::ReadFile(from, chunk, sizeof chunk, &count, nullptr) && count > 0) {
        into.append(chunk, count);
    }
}

}  // namespace

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input)
{
    const std::wstring path = windowsPath(program);
    std::wstring commandLine = quoted(path);
    for (const std::string& argument : arguments) {
        commandLine += L" " + quoted(wide(argument));
    }

    Pipe in(true), out(false), err(false);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.read;
    startup.hStdOutput = out.write;
    startup.hStdError = err.write;
    PROCESS_INFORMATION process{};
    ProgramResult result;
    if (!::CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &startup, &process)) {
        return result;
    }
    ::CloseHandle(in.read);
    ::CloseHandle(out.write);
    ::CloseHandle(err.write);

    std::thread feeder([&] {
        DWORD written = 0;
        if (!input.empty()) {
            ::WriteFile(in.write, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
        }
        ::CloseHandle(in.write);
    });
    std::thread outReader([&] { drain(out.read, result.out); });
    std::thread errReader([&] { drain(err.read, result.err); });

    if (::WaitForSingleObject(process.hProcess, RunLimitMilliseconds) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.hProcess, 255);
        ::WaitForSingleObject(process.hProcess, INFINITE);
    } else {
        DWORD code = 0;
        ::GetExitCodeProcess(process.hProcess, &code);
        result.exitCode = static_cast<int>(code);
    }
    feeder.join();
    outReader.join();
    errReader.join();
    ::CloseHandle(out.read);
    ::CloseHandle(err.read);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return result;
}

}  // namespace clitest
