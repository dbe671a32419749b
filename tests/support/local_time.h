// Wall-clock instants of local dates and times, for tests of code that prints or files by the
// local calendar (the machine's time zone decides, as it does for the code under test).
#pragma once

#include <cstdint>
#include <ctime>

namespace testsupport {

// Milliseconds since 1970 of a local date and time.
inline int64_t LocalMs(int year, int month, int day, int hour, int minute, int second, int ms) {
  std::tm parts = {};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&parts)) * 1000 + ms;
}

}  // namespace testsupport
