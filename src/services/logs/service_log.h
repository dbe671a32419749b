// The log line of the reporting services: one call into the logger they were given, with the
// module tag of the application layer and the caller's place.
#pragma once

#include "platform/log/log_writer.h"

inline constexpr const char* kServiceLogTag = "VYRA";

#define VZ_SERVICE_LOG(writer, level, ...) \
  (writer).Log((level), kServiceLogTag, __FILE__, __LINE__, __func__, 0, __VA_ARGS__)
