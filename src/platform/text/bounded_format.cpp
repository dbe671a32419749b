#include "platform/text/bounded_format.h"

#include <cstdio>

int kyb_vsprintf(std::span<char> buffer, const char* format, va_list args) {
  if (buffer.empty()) return -1;
  const int needed = std::vsnprintf(buffer.data(), buffer.size(), format, args);
  if (needed < 0) {
    buffer[0] = '\0';
    return -1;
  }
  return static_cast<size_t>(needed) < buffer.size() ? needed : -1;
}

int kyb_sprintf(std::span<char> buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = kyb_vsprintf(buffer, format, args);
  va_end(args);
  return written;
}
