// The log lines of the application layer: one call into the library's logger with the module
// tag "VYRA" (or "Entry" for the lines of the exported functions) and the caller's place.
#pragma once

#include "platform/log/log_writer.h"

namespace nsvyra::av {
inline constexpr const char* kAppLogTag = "VYRA";
inline constexpr const char* kEntryLogTag = "Entry";
// Logger levels.
inline constexpr int kLogError = 1;
inline constexpr int kLogInfo = 2;
inline constexpr int kLogDebug = 3;
inline constexpr int kLogVerbose = 4;
}  // namespace nsvyra::av

#define VZ_APP_LOG(level, ...)                                                                   \
  LogWriter::GetInstance()->Log((level), ::nsvyra::av::kAppLogTag, __FILE__, __LINE__, __func__, \
                                0, __VA_ARGS__)
#define VZ_ENTRY_LOG(level, ...)                                                                   \
  LogWriter::GetInstance()->Log((level), ::nsvyra::av::kEntryLogTag, __FILE__, __LINE__, __func__, \
                                0, __VA_ARGS__)
