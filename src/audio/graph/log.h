// The audio engine's one log call. Every part of the engine (and the signal-processing kernels
// below it) logs through KeldLogPrint, which formats the line and hands it to the receiver that
// the layer above installs; without a receiver the line goes nowhere. Levels above kKeldInfo
// are never written. Thread-safe: formatting runs on the caller's thread, the receiver is called
// under the engine log lock, which also guards its installation.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kKeldError = 0;
inline constexpr uint32_t kKeldWarning = 1;
inline constexpr uint32_t kKeldInfo = 2;
inline constexpr uint32_t kKeldDebug = 3;

inline constexpr const char* kKeldModuleTag = "KELD";
inline constexpr size_t kKeldLineBytes = 512;

// One formatted engine line, for the receiver.
struct KeldLogLine {
  uint32_t level;
  const char* module;  // kKeldModuleTag
  const char* file;    // the source file path as given
  int line;
  const char* function;
  const char* text;     // the whole line: "[KELD] [ERROR] [b.c:494] $ " and the message
  size_t prefixLength;  // where the message begins in text
};

using KeldLogReceiver = void (*)(const KeldLogLine& line);

// Installs the receiver (null removes it).
void KeldLogInstallReceiver(KeldLogReceiver receiver);

// Returns 0. `file` is reduced to its last path component in the line.
int KeldLogPrint(uint32_t level, const char* file, int line, const char* function,
                 const char* format, ...) __attribute__((format(printf, 5, 6)));

#define KELD_LOG(level, ...) KeldLogPrint((level), __FILE__, __LINE__, __func__, __VA_ARGS__)
