#include <ctime>

#include "platform/os/local_time.h"

bool ToLocalTime(int64_t seconds_since_1970, LocalTime* out) {
  *out = LocalTime{};
  const time_t t = static_cast<time_t>(seconds_since_1970);
  struct tm parts;
  if (localtime_r(&t, &parts) == nullptr) return false;
  *out = {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
          parts.tm_hour,        parts.tm_min,     parts.tm_sec};
  return true;
}
