/*
 * Turns the record of a failed upload into text for the user: a line with the cause, and separate
 * advice for an unreachable network. The system's words are looked up from the stored code when
 * the line is built.
 */
#include "devicelink/uploadfailure.h"

#include <string_view>

#include "devicelink/socketapi.h"
#include "text/systemerror.h"
#include "text/textconv.h"

namespace {

// The system's texts end in a line break on some platforms.
std::string_view withoutTrailingSpace(std::string_view text)
{
    // Mixed endings go too: "refused. \r\n" becomes "refused.".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

std::u16string failureCauseLine(const UploadFailure& failure)
{
    std::u16string host;
    str8_to_str16(host, failure.host);
    std::u16string line = failure.step + u" " + host;
    if (failure.error_code == 0) {
        return line;
    }
    const std::string description = describeSystemError(failure.error_code);
    // The view points into description, which must therefore be a named string that outlives it.
    const std::string_view text = withoutTrailingSpace(description);
    if (!text.empty()) {
        std::u16string systemText;
        str8_to_str16(systemText, std::string(text));
        line += u": " + systemText;
    }
    return line;
}

std::u16string failureAdvice(const UploadFailure& failure)
{
    if (failure.error_code == NetworkUnreachableError) {
        return u"This PC is not on the device's network: join it to the device's own Wi-Fi access point, then try "
               u"again.";
    }
    return {};
}
