#include "services/logs/log_level_names.h"

#include <iterator>

namespace {

constexpr std::string_view kLevelNames[] = {"LOG_LEVEL_NONE", "LOG_LEVEL_ERROR", "LOG_LEVEL_INFO",
                                            "LOG_LEVEL_DEBUG", "LOG_LEVEL_VERBOSE"};

}  // namespace

uint32_t LogLevelFromName(std::string_view name) {
  for (uint32_t level = 0; level < std::size(kLevelNames); ++level) {
    if (kLevelNames[level] == name) return level;
  }
  return 0;
}

std::string LogLevelName(uint32_t level) {
  return std::string(level < std::size(kLevelNames) ? kLevelNames[level] : kLevelNames[0]);
}
