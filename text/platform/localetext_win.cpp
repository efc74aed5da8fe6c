// The text helpers' platform half on Windows: the thread's ANSI code page and the system's
// message table.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "text/platform/localetext.h"

namespace localetext {

namespace {

// The flags and language of the system's error text, as the numbers that callers rely on.
constexpr DWORD SystemTextFlags =
    FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
constexpr DWORD UserDefaultLanguage = MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT);
static_assert(SystemTextFlags == 0x1300);
static_assert(UserDefaultLanguage == 0x400);

// MultiByteToWideChar in the calling thread's ANSI code page, flags 0: bytes the code page has no
// character for come out as its substitute instead of failing the call. With no output buffer it
// only counts the UTF-16 units.
int decodeInThreadCodePage(std::string_view bytes, wchar_t* units, int capacity)
{
    return ::MultiByteToWideChar(CP_THREAD_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), units, capacity);
}

}  // namespace

// The caller has checked that the byte count fits an int.
bool decodeLocaleBytes(std::string_view bytes, std::u16string& out)
{
    out.clear();
    if (bytes.empty()) {
        return true;
    }
    const int units = decodeInThreadCodePage(bytes, nullptr, 0);
    if (units <= 0) {
        return false;
    }
    out.resize(static_cast<std::size_t>(units));
    // UTF-16 code units: wchar_t is 16 bits wide on Windows.
    const int written = decodeInThreadCodePage(bytes, reinterpret_cast<wchar_t*>(out.data()), units);
    if (written <= 0) {
        out.clear();
        return false;
    }
    out.resize(static_cast<std::size_t>(written));
    return true;
}

// The text as FormatMessageA gives it, with the line break it ends with; empty when the system has
// no text for the code.
std::string systemErrorDescription(int error_code)
{
    char* buffer = nullptr;
    const DWORD length = ::FormatMessageA(SystemTextFlags, nullptr, static_cast<DWORD>(error_code), UserDefaultLanguage,
                                          reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    std::string text;
    if (buffer != nullptr) {
        text.assign(buffer, length);
        ::LocalFree(buffer);
    }
    return text;
}

}  // namespace localetext
