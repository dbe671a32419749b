/*
 * Splits a millisecond count into whole seconds, which the system turns into local clock time, and
 * a remainder printed as three digits.
 */
#include "platform/text/time_text.h"

#include <cstdio>
#include <ctime>

#include "platform/os/os_api.h"

namespace {
constexpr uint64_t kMsPerSecond = 1000;
}

std::string FormatTimeMs(uint64_t ms_since_1970) {
  std::tm local = {};
  os::LocalTime(static_cast<std::time_t>(ms_since_1970 / kMsPerSecond), &local);
  char text[32];
  std::snprintf(text, sizeof(text), "%02d:%02d:%02d.%03llu", local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<unsigned long long>(ms_since_1970 % kMsPerSecond));
  return text;
}
