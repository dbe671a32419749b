#include "platform/os/posix/proc_readings.h"

#include <gtest/gtest.h>

namespace {

constexpr char kTwoProcessors[] =
    "processor\t: 0\n"
    "vendor_id\t: GenuineIntel\n"
    "model name\t: Intel(R) Core(TM) i7-10700 CPU @ 2.90GHz\n"
    "cpu MHz\t\t: 2903.998\n"
    "\n"
    "processor\t: 1\n"
    "model name\t: Second\n"
    "cpu MHz\t\t: 800.000\n";

TEST(ProcReadingsTest, CpuInfoGivesFirstProcessorsNameAndRoundedSpeed) {
  EXPECT_EQ(SpeedMhzFromCpuInfo(kTwoProcessors), 2904u);
  EXPECT_EQ(ProcessorNameFromCpuInfo(kTwoProcessors), "Intel(R) Core(TM) i7-10700 CPU @ 2.90GHz");

  // An ARM system publishes neither line; a malformed speed is no speed.
  constexpr char kArm[] = "processor\t: 0\nBogoMIPS\t: 50.00\nCPU part\t: 0xd0c\n";
  EXPECT_EQ(SpeedMhzFromCpuInfo(kArm), std::nullopt);
  EXPECT_EQ(ProcessorNameFromCpuInfo(kArm), "");
  EXPECT_EQ(SpeedMhzFromCpuInfo("cpu MHz : fast\n"), std::nullopt);
  EXPECT_EQ(SpeedMhzFromCpuInfo(""), std::nullopt);
}

TEST(ProcReadingsTest, OsReleasePrefersPrettyNameAndUnquotes) {
  const struct {
    const char* text;
    std::optional<std::string> name;
  } cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"ID=alpine\nNAME=Alpine Linux\n", "Alpine Linux"},
      {"PRETTY_NAME=''\nNAME='Arch Linux'", "Arch Linux"},
      {"ID=unknown\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ProductNameFromOsRelease(c.text), c.name) << c.text;
}

TEST(ProcReadingsTest, StatLineIsArrangedAsWindowsCountsIt) {
  // user nice system idle iowait irq softirq steal guest guest_nice, at 100 ticks a second
  constexpr char kStat[] =
      "cpu  100 20 30 400 50 6 7 8 9 10\n"
      "cpu0 1 1 1 1 1 1 1 1 1 1\n"
      "intr 12345\n";
  std::optional<SystemCpuTimes> times = SystemTimesFromProcStat(kStat, 100);
  ASSERT_TRUE(times.has_value());
  constexpr uint64_t k100nsPerTick = 100000;
  EXPECT_EQ(times->idle_100ns, (400 + 50) * k100nsPerTick);
  EXPECT_EQ(times->kernel_100ns, (30 + 6 + 7 + 8 + 400 + 50) * k100nsPerTick);
  EXPECT_EQ(times->user_100ns, (100 + 20) * k100nsPerTick);

  // An old kernel with only the first four columns.
  times = SystemTimesFromProcStat("cpu 1 2 3 4\n", 100);
  ASSERT_TRUE(times.has_value());
  EXPECT_EQ(times->idle_100ns, 4 * k100nsPerTick);

  EXPECT_EQ(SystemTimesFromProcStat("cpu0 1 2 3 4\n", 100), std::nullopt);
  EXPECT_EQ(SystemTimesFromProcStat("cpu 1 2\n", 100), std::nullopt);
  EXPECT_EQ(SystemTimesFromProcStat("cpu 1 2 3 4\n", 0), std::nullopt);
}

}  // namespace
