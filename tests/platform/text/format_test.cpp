/*
 * Checks the time-of-day text and the bounded formatter; the times are built from local calendar
 * fields, so the expected text holds in any time zone.
 */
#include <gtest/gtest.h>

#include "platform/text/bounded_format.h"
#include "platform/text/time_text.h"
#include "support/local_time.h"

namespace {

uint64_t LocalMs(int year, int month, int day, int hour, int minute, int second, int ms) {
  return static_cast<uint64_t>(testsupport::LocalMs(year, month, day, hour, minute, second, ms));
}

TEST(FormatTimeMs, LocalTimeOfDayWithMilliseconds) {
  EXPECT_EQ(FormatTimeMs(LocalMs(2026, 1, 2, 13, 5, 9, 42)), "13:05:09.042");
  EXPECT_EQ(FormatTimeMs(LocalMs(2026, 7, 31, 0, 0, 0, 5)), "00:00:00.005");
  EXPECT_EQ(FormatTimeMs(LocalMs(2026, 12, 31, 23, 59, 59, 999)), "23:59:59.999");
}

TEST(BoundedFormat, NeverWritesPastTheArea) {
  char area[8];
  EXPECT_EQ(kyb_sprintf(area, ":%d", 1234), 5);
  EXPECT_STREQ(area, ":1234");
  EXPECT_EQ(kyb_sprintf(area, "%s", "1234567"), 7);  // exactly full, with its terminator
  EXPECT_STREQ(area, "1234567");

  // One more character does not fit: cut, terminated, and reported.
  char guarded[12];
  std::fill(std::begin(guarded), std::end(guarded), 'x');
  // The span covers 8 of the 12 bytes, so guarded[8] is the first byte outside it and must keep
  // its 'x'.
  EXPECT_EQ(kyb_sprintf(std::span<char>(guarded, 8), "%s", "12345678"), -1);
  EXPECT_STREQ(guarded, "1234567");
  EXPECT_EQ(guarded[8], 'x');

  // An empty span has no room even for the terminator.
  EXPECT_EQ(kyb_sprintf(std::span<char>(), "%d", 1), -1);
}

}  // namespace
