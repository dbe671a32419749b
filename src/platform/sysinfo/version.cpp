#include "platform/sysinfo/version.h"

#include <array>
#include <cstdio>

// The build passes both settings to this file alone, so that changing them rebuilds one object.
#ifndef VZ_SOURCE_REVISION
#define VZ_SOURCE_REVISION "5c07a3b1"
#endif
#ifndef VZ_BUILD_DATE
#define VZ_BUILD_DATE "Oct 21 2025"
#endif

namespace {

constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr size_t kDayTensPosition = 4;

int DigitAt(std::string_view text, size_t position) {
  if (position >= text.size()) return 0;
  char c = text[position];
  return c >= '0' && c <= '9' ? c - '0' : 0;
}

}  // namespace

int BuildDateSuffix(std::string_view date) {
  int month = 0;
  for (size_t i = 0; i < kMonthNames.size(); ++i) {
    if (date.find(kMonthNames[i]) != std::string_view::npos) {
      month = static_cast<int>(i) + 1;
      break;
    }
  }
  int day = DigitAt(date, kDayTensPosition) * 10 + DigitAt(date, kDayTensPosition + 1);
  return month * 100 + day;
}

std::string FormatSDKVersion(std::string_view revision, std::string_view build_date) {
  const std::string rev(revision);
  const int suffix = BuildDateSuffix(build_date);
  constexpr const char* kFormat = "%d.%d.%d.%s@%d";
  int length = std::snprintf(nullptr, 0, kFormat, kSdkVersionMajor, kSdkVersionMinor,
                             kSdkVersionPatch, rev.c_str(), suffix);
  std::string text(static_cast<size_t>(length), '\0');
  std::snprintf(text.data(), text.size() + 1, kFormat, kSdkVersionMajor, kSdkVersionMinor,
                kSdkVersionPatch, rev.c_str(), suffix);
  return text;
}

const char* GetSDKVersionString() {
  // Built under the runtime's thread-safe static initialisation and never destroyed: the host
  // may keep the pointer, and ask again, until the process ends.
  static const std::string* const text =
      new std::string(FormatSDKVersion(VZ_SOURCE_REVISION, VZ_BUILD_DATE));
  return text->c_str();
}
