// The library's version: the text that logs, reports, requests and the host see
// ("2.5.11.5c07a3b1@1021") and the packed number that the configuration request carries.
// Any thread may call these; the text is built once per process, on first use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int kSdkVersionMajor = 2;
inline constexpr int kSdkVersionMinor = 5;
inline constexpr int kSdkVersionPatch = 11;

// "%d.%d.%d.%s@%d": major, minor, patch, the source revision and the build date's
// month * 100 + day, from the build settings VZ_SOURCE_REVISION and VZ_BUILD_DATE.
// Never null; the same text at the same address for the life of the process.
const char* GetSDKVersionString();

// major << 24 | minor << 20 | patch << 16.
constexpr uint32_t GetSDKVersionPacked() {
  return static_cast<uint32_t>(kSdkVersionMajor) << 24 |
         static_cast<uint32_t>(kSdkVersionMinor) << 20 |
         static_cast<uint32_t>(kSdkVersionPatch) << 16;
}

// month * 100 + day of a date in the compiler's date format ("Oct 21 2025" gives 1021). The
// month is the position (1 to 12) of the first of "Jan" ... "Dec" that occurs anywhere in the
// text, 0 when none does; the day is the two-digit number formed by the characters at
// positions 4 and 5, where a blank (the compiler pads single-digit days) or a missing or other
// character counts as 0.
int BuildDateSuffix(std::string_view date);

// The version text for a given revision and build date; GetSDKVersionString is this with
// the build's settings.
std::string FormatSDKVersion(std::string_view revision, std::string_view build_date);
