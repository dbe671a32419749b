// The log entry of the reliable UDP transport. The transport writes through UDTLog; whoever
// embeds it (the room network) installs one hook that carries the lines to the library's
// logger. Without a hook nothing is formatted and the arguments are not touched.
// Levels: 1 start, stop and failures; 2 warnings; 3 notices; 4 per-packet traces.
// Thread-safe.
#pragma once

#include <cstdarg>

using UDTLogHook = void (*)(int level, const char* tag, const char* source, int line,
                            const char* function, const char* format, va_list args);

// Installs the hook (null removes it).
void UDTSetLogHook(UDTLogHook hook);
bool UDTLogInstalled();

void UDTLog(int level, const char* tag, const char* source, int line, const char* function,
            const char* format, ...) __attribute__((format(printf, 6, 7)));

// Writes through UDTLog with the calling file's kUdtLogTag and kUdtLogSource.
#define UDT_LOG(level, ...) \
  UDTLog((level), kUdtLogTag, kUdtLogSource, __LINE__, __func__, __VA_ARGS__)
