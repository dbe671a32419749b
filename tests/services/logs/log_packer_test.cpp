#include "services/logs/log_packer.h"

#include <gtest/gtest.h>

#include "platform/os/file_system.h"
#include "services/logs/reporter_harness.h"

namespace {

using logs_test::LocalSeconds;

// The days that a window's walk looks at, as the local midnights the reporter is asked about.
std::vector<int64_t> DaysLookedAt(uint32_t start, uint32_t end) {
  testsupport::TempFolder temp;
  ManualClock clock;
  LogWriter writer(clock, temp.path(), "K3y-of-12byt");
  std::vector<int64_t> days;
  LogPackRequest request;
  request.start_time = start;
  request.end_time = end;
  request.day_files = [&](int64_t day) {
    days.push_back(day);
    return std::vector<std::string>{};
  };
  EXPECT_EQ(PackLogWindow(writer, request).outcome, LogPackResult::kNoFiles);
  return days;
}

TEST(LogPacker, WalksTheLocalDaysOfTheWindowAndNoMoreThanEight) {
  const int64_t day1 = LocalSeconds(2026, 3, 1, 0, 0, 0);
  const int64_t day2 = LocalSeconds(2026, 3, 2, 0, 0, 0);
  const int64_t day3 = LocalSeconds(2026, 3, 3, 0, 0, 0);
  EXPECT_EQ(DaysLookedAt(LocalSeconds(2026, 3, 1, 23, 30, 0), LocalSeconds(2026, 3, 3, 0, 30, 0)),
            (std::vector<int64_t>{day1, day2, day3}));
  const std::vector<int64_t> ten =
      DaysLookedAt(LocalSeconds(2026, 3, 1, 5, 0, 0), LocalSeconds(2026, 3, 11, 5, 0, 0));
  ASSERT_EQ(ten.size(), 8u);
  EXPECT_EQ(ten.front(), day1);
  EXPECT_EQ(ten.back(), day1 + 7 * 86400);
  // A start after the end on the same day still looks at that day; one whose midnight is after
  // the end looks at nothing.
  EXPECT_EQ(DaysLookedAt(LocalSeconds(2026, 3, 2, 18, 0, 0), LocalSeconds(2026, 3, 2, 6, 0, 0)),
            (std::vector<int64_t>{day2}));
  EXPECT_TRUE(DaysLookedAt(LocalSeconds(2026, 3, 2, 18, 0, 0), day2 - 1).empty());
}

TEST(LogPacker, TheWalkCannotWrapAtTheEndOfTime) {
  const std::vector<int64_t> days = DaysLookedAt(0xFFFE0000u, 0xFFFFFFFFu);
  ASSERT_FALSE(days.empty());
  ASSERT_LE(days.size(), 3u);
  for (size_t i = 1; i < days.size(); ++i) EXPECT_EQ(days[i] - days[i - 1], 86400);
  EXPECT_LE(days.back(), int64_t{0xFFFFFFFF});
  EXPECT_FALSE(DaysLookedAt(100, 200).empty());
}

TEST(LogPacker, NamePartsFromOutsideKeepOnlySafeCharacters) {
  EXPECT_EQ(SafeArchiveNamePart("seq-1_a.B"), "seq-1_a.B");
  EXPECT_EQ(SafeArchiveNamePart("../x"), ".._x");
  EXPECT_EQ(SafeArchiveNamePart("a\\b/c:d*e?f\"g<h>i|j k"), "a_b_c_d_e_f_g_h_i_j_k");
  EXPECT_EQ(SafeArchiveNamePart("\xC3\xA9"), "__");
  EXPECT_EQ(SafeArchiveNamePart(std::string(500, 'x')).size(), kArchiveNamePartMaxBytes);
  EXPECT_EQ(SafeArchiveNamePart(std::string("a\0b", 3)), "a_b");
  EXPECT_EQ(JoinLogPath("dir", "f"), std::string("dir") + kPathSeparator + "f");
  EXPECT_EQ(JoinLogPath(std::string("dir") + kPathSeparator, "f"),
            std::string("dir") + kPathSeparator + "f");
}

}  // namespace
