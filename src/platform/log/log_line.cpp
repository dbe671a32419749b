#include "platform/log/log_line.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
constexpr int kThreadIdWidth = 7;
constexpr int kTagWidth = 6;
constexpr int kFunctionWidth = 15;
constexpr char kLevelLetters[kLogLevelCount + 1] = "UEIDV";

const char* UnqualifiedName(const char* function) {
  if (!function) return "";
  const char* colon = std::strrchr(function, ':');
  return colon ? colon + 1 : function;
}
}  // namespace

char LogLevelLetter(int level) {
  return level >= 0 && level < kLogLevelCount ? kLevelLetters[level] : '?';
}

size_t FormatLogLine(LogLineBuffer buffer, const LogLineFields& fields, const char* format,
                     va_list args) {
  std::fill(buffer.begin(), buffer.end(), '\0');
  char thread[16];
  std::snprintf(thread, sizeof(thread), "%u", fields.thread_id);
  const std::tm& t = fields.time;
  // The prefix is at most 60 bytes, so it always fits.
  const int prefix = std::snprintf(
      buffer.data(), kLogLineMaxBytes, "%02d:%02d:%02d.%03u|%c|%-*.*s|%-*.*s|%-*.*s|", t.tm_hour,
      t.tm_min, t.tm_sec, fields.millisecond % 1000, LogLevelLetter(fields.level), kThreadIdWidth,
      kThreadIdWidth, thread, kTagWidth, kTagWidth, fields.tag ? fields.tag : "", kFunctionWidth,
      kFunctionWidth, UnqualifiedName(fields.function));
  const size_t start = prefix > 0 ? static_cast<size_t>(prefix) : 0;

  // The message gets the rest of the line; vsnprintf keeps one byte for its terminator, which
  // is where a cut line's final line feed goes.
  char* message = buffer.data() + start;
  const size_t room = kLogLineMaxBytes - start;
  const int wanted = format ? std::vsnprintf(message, room, format, args) : 0;
  const size_t written = wanted > 0 ? std::min(static_cast<size_t>(wanted), room - 1) : 0;
  // A zero byte written by the message (a "%c" of 0) would end the line early for readers of
  // the file, so it becomes a blank like the line breaks.
  std::replace_if(
      message, message + written,
      [](char c) { return c == '\t' || c == '\r' || c == '\n' || c == '\0'; }, ' ');
  message[written] = '\n';
  buffer[kLogLineMaxBytes - 1] = '\n';
  buffer[kLogLineMaxBytes] = '\0';
  return start + written + 1;
}
