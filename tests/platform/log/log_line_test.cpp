#include "platform/log/log_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

namespace {

LogLineFields Fields(int level, uint32_t thread_id, const char* tag, const char* function) {
  LogLineFields fields;
  fields.time.tm_year = 2026 - 1900;
  fields.time.tm_mon = 3 - 1;
  fields.time.tm_mday = 10;
  fields.time.tm_hour = 13;
  fields.time.tm_min = 5;
  fields.time.tm_sec = 9;
  fields.millisecond = 42;
  fields.level = level;
  fields.thread_id = thread_id;
  fields.tag = tag;
  fields.function = function;
  return fields;
}

std::string Format(const LogLineFields& fields, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
std::string Format(const LogLineFields& fields, const char* format, ...) {
  std::array<char, kLogLineMaxBytes + 1> buffer;
  std::fill(buffer.begin(), buffer.end(), 'x');
  va_list args;
  va_start(args, format);
  const size_t length = FormatLogLine(buffer, fields, format, args);
  va_end(args);
  EXPECT_EQ(buffer[length], '\0');
  return std::string(buffer.data(), length);
}

TEST(LogLine, FixedFieldsThenTheMessageOnOneLine) {
  struct Case {
    LogLineFields fields;
    std::string prefix;
  };
  const Case cases[] = {
      {Fields(2, 4711, "Entry", "nsvyra::av::AppRoom::AsyncEnterRoom"),
       "13:05:09.042|I|4711   |Entry |AsyncEnterRoom |"},
      {Fields(0, 123456789, "TooLongTag", "Cut::AVeryLongFunctionName"),
       "13:05:09.042|U|1234567|TooLon|AVeryLongFuncti|"},
      {Fields(1, 7, "VYRA", "Plain"), "13:05:09.042|E|7      |VYRA  |Plain          |"},
      {Fields(3, 7, nullptr, nullptr), "13:05:09.042|D|7      |      |               |"},
      {Fields(4, 7, "task", "task"), "13:05:09.042|V|7      |task  |task           |"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Format(c.fields, "enter %s\troom\r\n%d%c", "r1", 5, 0),
              c.prefix + "enter r1 room  5 \n");
  }
}

TEST(LogLine, ALongMessageIsCutAndTheLineStillEnds) {
  const std::string message(3000, 'm');
  const std::string line = Format(Fields(2, 1, "VYRA", "Run"), "%s", message.c_str());
  ASSERT_EQ(line.size(), kLogLineMaxBytes);
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);

  // One byte short of the whole line: still exactly one line feed, at the end.
  const std::string prefix = "13:05:09.042|I|1      |VYRA  |Run            |";
  const std::string fits(kLogLineMaxBytes - prefix.size() - 1, 'f');
  EXPECT_EQ(Format(Fields(2, 1, "VYRA", "Run"), "%s", fits.c_str()), prefix + fits + "\n");
  const std::string one_more = fits + "g";
  EXPECT_EQ(Format(Fields(2, 1, "VYRA", "Run"), "%s", one_more.c_str()), prefix + fits + "\n");
}

}  // namespace
