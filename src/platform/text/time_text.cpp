#include "platform/text/time_text.h"

#include <cstdio>

#include "platform/os/local_time.h"

namespace {
constexpr uint64_t kMsPerSecond = 1000;
}

std::string FormatTimeMs(uint64_t ms_since_1970) {
  LocalTime local;
  ToLocalTime(static_cast<int64_t>(ms_since_1970 / kMsPerSecond), &local);
  char text[32];
  std::snprintf(text, sizeof(text), "%02d:%02d:%02d.%03llu", local.hour, local.minute, local.second,
                static_cast<unsigned long long>(ms_since_1970 % kMsPerSecond));
  return text;
}
