#include "platform/sysinfo/text_format.h"

#include <cstdarg>
#include <cstdio>

std::string StringFormat(const char* format, ...) {
  if (!format) return {};
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string text;
  if (length > 0) {
    // vsnprintf writes the terminating zero too; the string owns room for it past size().
    text.resize(static_cast<size_t>(length));
    std::vsnprintf(text.data(), text.size() + 1, format, args);
  }
  va_end(args);
  return text;
}

std::string UInt64ToString(uint64_t value) { return std::to_string(value); }
