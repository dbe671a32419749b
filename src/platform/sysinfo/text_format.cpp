#include "platform/sysinfo/text_format.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

std::string StringFormat(const char* format, ...) {
  if (!format) return {};
  // A buffer of the caller's own, so that any thread may format at once.
  char buffer[kStringFormatMaxBytes + 1] = {};
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (length <= 0) return {};
  return std::string(buffer, std::min<size_t>(static_cast<size_t>(length), kStringFormatMaxBytes));
}

std::string UInt64ToString(uint64_t value) { return std::to_string(value); }
