// Any text as a build date and revision: the suffix stays within month 0..12 and day 0..99,
// and the version text keeps its shape.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sysinfo/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  int suffix = BuildDateSuffix(text);
  if (suffix < 0 || suffix > 12 * 100 + 99) __builtin_trap();
  std::string version = FormatSDKVersion(text, text);
  std::string tail = "@" + std::to_string(suffix);
  if (version.rfind("2.5.11.", 0) != 0) __builtin_trap();
  if (version.size() < tail.size() ||
      version.compare(version.size() - tail.size(), tail.size(), tail) != 0) {
    __builtin_trap();
  }
  return 0;
}
