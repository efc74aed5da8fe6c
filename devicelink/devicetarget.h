#pragma once

// Where the upload goes. The device serves its own access point at this
// address; the user cannot change it.

#include <string_view>

inline constexpr std::string_view DeviceAddress = "192.168.4.1";
inline constexpr int DevicePort = 80;
inline constexpr std::string_view UploadPath = "/wifiupdate";
