#pragma once

// Fixed texts and addresses of the program.

inline constexpr const char* git_version = "v1.26";

// The device's own firmware-update page, served on its access point.
inline constexpr const char16_t* UpdaterPageUrl = u"http://192.168.4.1/update";

// The maker's support page.
inline constexpr const char16_t* HelpPageUrl = u"https://www.korvel.com/support";

inline constexpr const char* IconFileName = "cadelle.ico";
inline constexpr const char* BackgroundFileName = "logo.png";

// The program's name on the command line and in its usage.
inline constexpr const char* ProgramName = "korvel-updater";

// The program's name as the desktop shows it.
inline constexpr const char* DisplayName = "Korvel Updater";
