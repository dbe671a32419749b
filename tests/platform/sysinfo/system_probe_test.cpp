#include "platform/os/system_probe.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using std::chrono::steady_clock;

TEST(SystemProbeTest, CountsProcessors) { EXPECT_GE(OsSystemProbe().ProcessorCount(), 1u); }

TEST(SystemProbeTest, ProcessTimeGrowsWhileThisThreadComputes) {
  ISystemProbe& probe = OsSystemProbe();
  std::optional<uint64_t> start = probe.ProcessCpuTime100ns();
  ASSERT_TRUE(start.has_value());
  const auto deadline = steady_clock::now() + std::chrono::seconds(20);
  volatile uint64_t sink = 0;
  std::optional<uint64_t> now = start;
  while (now && *now <= *start && steady_clock::now() < deadline) {
    for (int i = 0; i < 1000000; ++i) sink = sink + static_cast<uint64_t>(i);
    now = probe.ProcessCpuTime100ns();
  }
  ASSERT_TRUE(now.has_value());
  EXPECT_GT(*now, *start);
}

TEST(SystemProbeTest, WallTimeFollowsRealTime) {
  ISystemProbe& probe = OsSystemProbe();
  const auto begin = steady_clock::now();
  uint64_t first = probe.WallTime100ns();
  while (steady_clock::now() - begin < std::chrono::milliseconds(50)) {
  }
  uint64_t second = probe.WallTime100ns();
  uint64_t elapsed_ms = (second - first) / 10000;
  EXPECT_GE(elapsed_ms, 30u);
  EXPECT_LT(elapsed_ms, 10000u);
}

TEST(SystemProbeTest, MachineTimesCountIdleInsideKernelTime) {
  std::optional<SystemCpuTimes> times = OsSystemProbe().SystemTimes();
  ASSERT_TRUE(times.has_value());
  EXPECT_GE(times->kernel_100ns, times->idle_100ns);
  EXPECT_GT(times->kernel_100ns + times->user_100ns, 0u);
}

}  // namespace
