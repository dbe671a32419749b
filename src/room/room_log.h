// The log lines of the room signalling, through the library's logger under the tag "Room".
// Thread-safe.
#pragma once

#include "platform/log/log_line.h"
#include "platform/log/log_writer.h"

inline constexpr const char* kRoomLogTag = "Room";

#define ROOM_LOG(level, function, ...)                                                   \
  LogWriter::GetInstance()->Log((level), kRoomLogTag, __FILE__, __LINE__, (function), 0, \
                                __VA_ARGS__)
