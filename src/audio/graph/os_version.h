// The version of the operating system, asked once and kept for the process. The engine logs it
// and gates device features on it. Thread-safe.
#pragma once

#include <cstdint>

struct OSVersionInfo {
  uint32_t valid = 0;
  // ((1 x 1000 + major) x 100 + minor) x 100 + platform id.
  uint32_t version = 0;
  char text[256] = "";  // "Microsoft Windows 6.1.7601"
};

// 0 and the record, or -1 (asked again on the next call).
int32_t GetOSVersionInfo(OSVersionInfo* out);
