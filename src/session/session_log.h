// The log line of the session and media bridge: one call into the library's logger, with the
// module tag of the media engine and the caller's place.
#pragma once

#include "platform/log/log_writer.h"

inline constexpr const char* kSessionLogTag = "MEDIA";

#define VZ_SESSION_LOG(level, ...)                                                        \
  LogWriter::GetInstance()->Log((level), kSessionLogTag, __FILE__, __LINE__, __func__, 0, \
                                __VA_ARGS__)
