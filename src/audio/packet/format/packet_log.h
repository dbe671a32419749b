// The log line of the packet path. Levels follow the engine's: 0 error, 1 warning,
// 2 information; the line carries the engine's module tag.
#pragma once

#include "platform/log/kyblog.h"

inline constexpr int kPacketLogError = 0;
inline constexpr int kPacketLogWarning = 1;
inline constexpr int kPacketLogInfo = 2;

// Engine levels sit one above the platform's own (its 0 is "important").
#define PACKET_LOG(level, ...) kyblog((level) + 1, "KELD", __LINE__, __VA_ARGS__)
