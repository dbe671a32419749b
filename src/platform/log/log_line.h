// The text of one log line: local time, level letter, thread, module tag and function name as
// fixed-width fields joined with '|', then the message on the same line. Pure formatting, used
// by the logger; thread-safe.
//
//   13:05:09.042|I|4711   |Entry |AsyncEnterRoom |message text
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>

// The levels of the log; a lower number is more important.
inline constexpr int kLogLevelImportant = 0;  // U
inline constexpr int kLogLevelError = 1;      // E
inline constexpr int kLogLevelInfo = 2;       // I
inline constexpr int kLogLevelDebug = 3;      // D
inline constexpr int kLogLevelVerbose = 4;    // V
inline constexpr int kLogLevelCount = 5;

// A whole line, its final line feed included, is at most this long.
inline constexpr size_t kLogLineMaxBytes = 2048;
using LogLineBuffer = std::span<char, kLogLineMaxBytes + 1>;

struct LogLineFields {
  std::tm time = {};  // local
  uint32_t millisecond = 0;
  int level = kLogLevelInfo;  // 0..4
  uint32_t thread_id = 0;
  const char* tag = nullptr;       // the module tag ("Entry", "VYRA", ...); null prints nothing
  const char* function = nullptr;  // qualified; only the part after its last ':' is printed
};

char LogLevelLetter(int level);

// Formats the line into a zeroed `buffer` and answers its length. Tabs, carriage returns and
// line feeds of the message become blanks; a message too long for the line is cut, and the line
// still ends with a line feed.
size_t FormatLogLine(LogLineBuffer buffer, const LogLineFields& fields, const char* format,
                     va_list args) __attribute__((format(printf, 3, 0)));
