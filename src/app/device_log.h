// The log lines of the device objects: the module tag "Device" and the caller's place. The
// other lines of the application layer use app_log.h.
#pragma once

#include "app/app_log.h"
#include "platform/log/log_line.h"

namespace nsvyra::av {
inline constexpr const char* kDeviceLogTag = "Device";
}  // namespace nsvyra::av

#define VZ_DEVICE_LOG(level, ...)                                                         \
  LogWriter::GetInstance()->Log((level), ::nsvyra::av::kDeviceLogTag, __FILE__, __LINE__, \
                                __func__, 0, __VA_ARGS__)
