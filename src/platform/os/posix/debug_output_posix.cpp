#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os/debug_output.h"

namespace {
bool StderrRequested() {
  static const bool requested = [] {
    const char* value = std::getenv("VZ_LOG_STDERR");
    return value != nullptr && std::strcmp(value, "1") == 0;
  }();
  return requested;
}
}  // namespace

void WriteToDebugger(std::string_view utf8_text) {
  if (!StderrRequested() || utf8_text.empty()) return;
  std::fwrite(utf8_text.data(), 1, utf8_text.size(), stderr);
}
