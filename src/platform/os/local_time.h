// The local calendar time of a wall-clock instant, by the system's time-zone rules. Used for the
// time texts and the daily files of the log. Thread-safe.
#pragma once

#include <cstdint>

struct LocalTime {
  int year = 0;    // e.g. 2026
  int month = 0;   // 1..12
  int day = 0;     // 1..31
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  int second = 0;  // 0..60
};

// False (and a zeroed record) when the system cannot express the instant.
bool ToLocalTime(int64_t seconds_since_1970, LocalTime* out);
