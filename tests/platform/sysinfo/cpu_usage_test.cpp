#include "platform/sysinfo/cpu_usage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "platform/os/clock.h"
#include "platform/sysinfo/scripted_probe.h"

namespace {

constexpr uint64_t k100nsPerMs = 10000;

class CpuUsageTest : public testing::Test {
 protected:
  // Lets `ms` pass on the tick and on the probe's wall clock, the process using `busy_ms`.
  void Pass(uint64_t ms, uint64_t busy_ms = 0) {
    clock_.Advance(ms);
    probe_.Run(ms * k100nsPerMs, busy_ms * k100nsPerMs);
  }

  ScriptedProbe probe_;
  ManualClock clock_;
  CpuUsage cpu_{probe_, clock_};
};

TEST_F(CpuUsageTest, FirstCallTakesBaselineAndSampleRefreshesOnlyAfterInterval) {
  uint16_t usage = 77;
  EXPECT_EQ(cpu_.GetSystemUsage(&usage), kSysInfoBaselineTaken);
  EXPECT_EQ(usage, 77);

  probe_.Machine(1000 * k100nsPerMs, 250 * k100nsPerMs);
  Pass(100, 50);
  int reads = probe_.time_reads;
  EXPECT_EQ(cpu_.GetSystemUsage(&usage), kSysInfoOk);
  EXPECT_EQ(usage, 0);
  EXPECT_EQ(probe_.time_reads, reads) << "resampled before the interval";

  Pass(kCpuResampleIntervalMs - 100);
  EXPECT_EQ(cpu_.GetSystemUsage(&usage), kSysInfoOk);
  EXPECT_EQ(usage, 2500);
  EXPECT_EQ(cpu_.GetProcessUsage(&usage), kSysInfoOk);
  EXPECT_EQ(usage, 50 * 10000 / 1500 / 4);
}

TEST_F(CpuUsageTest, ProcessUsageIsShareOfAllProcessorsCappedAtFull) {
  uint16_t usage = 0;
  ASSERT_EQ(cpu_.GetProcessUsage(&usage), kSysInfoBaselineTaken);

  Pass(2000, 4000);  // two of the four processors busy
  EXPECT_EQ(cpu_.GetProcessUsage(&usage), kSysInfoOk);
  EXPECT_EQ(usage, 5000);

  Pass(2000, 10000);  // more than the machine has: clock skew between the two readings
  EXPECT_EQ(cpu_.GetProcessUsage(&usage), kSysInfoOk);
  EXPECT_EQ(usage, kCpuFullUsage);
}

TEST_F(CpuUsageTest, IdleProcessKeepsFigureAndItsOldSample) {
  uint16_t usage = 0;
  ASSERT_EQ(cpu_.GetProcessUsage(&usage), kSysInfoBaselineTaken);
  Pass(2000, 4000);
  ASSERT_EQ(cpu_.GetProcessUsage(&usage), kSysInfoOk);
  ASSERT_EQ(usage, 5000);

  Pass(2000, 0);
  EXPECT_EQ(cpu_.GetProcessUsage(&usage), kSysInfoOk);
  EXPECT_EQ(usage, 5000);

  // Measured against the sample kept from before the idle stretch: 2000 ms over 4000 ms.
  Pass(2000, 2000);
  EXPECT_EQ(cpu_.GetProcessUsage(&usage), kSysInfoOk);
  EXPECT_EQ(usage, 2000 * 10000 / 4000 / 4);
}

TEST_F(CpuUsageTest, EitherGetterRefreshesBothFigures) {
  uint16_t usage = 0;
  ASSERT_EQ(cpu_.GetProcessUsage(&usage), kSysInfoBaselineTaken);
  probe_.Machine(1500 * k100nsPerMs, 1500 * k100nsPerMs);
  Pass(1500, 1500);
  ASSERT_EQ(cpu_.GetSystemUsage(&usage), kSysInfoOk);
  EXPECT_EQ(usage, kCpuFullUsage);

  // Changes after the sample stay unseen until the next interval.
  probe_.Machine(100 * k100nsPerMs, 0);
  Pass(100, 100);
  EXPECT_EQ(cpu_.GetProcessUsage(&usage), kSysInfoOk);
  EXPECT_EQ(usage, 1500 * 10000 / 1500 / 4);
  EXPECT_EQ(cpu_.GetSystemUsage(&usage), kSysInfoOk);
  EXPECT_EQ(usage, kCpuFullUsage);
}

TEST_F(CpuUsageTest, SystemUsageStaysWhenMachineTimesDoNotGrowOrAreUnavailable) {
  uint16_t usage = 0;
  ASSERT_EQ(cpu_.GetSystemUsage(&usage), kSysInfoBaselineTaken);
  probe_.Machine(1000 * k100nsPerMs, 100 * k100nsPerMs);
  Pass(1500);
  ASSERT_EQ(cpu_.GetSystemUsage(&usage), kSysInfoOk);
  ASSERT_EQ(usage, 1000);

  probe_.Machine(1000 * k100nsPerMs, 0);  // all idle: the busy time did not grow
  Pass(1500);
  EXPECT_EQ(cpu_.GetSystemUsage(&usage), kSysInfoOk);
  EXPECT_EQ(usage, 1000);

  ScriptedProbe bare;
  bare.system_times.reset();
  CpuUsage without(bare, clock_);
  ASSERT_EQ(without.GetSystemUsage(&usage), kSysInfoBaselineTaken);
  clock_.Advance(1500);
  EXPECT_EQ(without.GetSystemUsage(&usage), kSysInfoOk);
  EXPECT_EQ(usage, 0);
}

TEST_F(CpuUsageTest, NullOutIsRefusedWithoutStartingToSample) {
  EXPECT_EQ(cpu_.GetProcessUsage(nullptr), kSysInfoBadArgument);
  EXPECT_EQ(cpu_.GetSystemUsage(nullptr), kSysInfoBadArgument);
  EXPECT_EQ(cpu_.GetCpuInfo(nullptr), kSysInfoBadArgument);
  uint16_t usage = 0;
  EXPECT_EQ(cpu_.GetProcessUsage(&usage), kSysInfoBaselineTaken);
}

TEST_F(CpuUsageTest, IntervalIsMeasuredAcrossTheWrapOfTheTick) {
  clock_.Set(0xFFFFFF00);
  uint16_t usage = 0;
  ASSERT_EQ(cpu_.GetProcessUsage(&usage), kSysInfoBaselineTaken);
  Pass(kCpuResampleIntervalMs, 6000);
  EXPECT_EQ(cpu_.GetProcessUsage(&usage), kSysInfoOk);
  EXPECT_EQ(usage, kCpuFullUsage);
}

TEST_F(CpuUsageTest, DescriptionSpeedFallsBackOutsidePlausibleRange) {
  const struct {
    std::optional<uint32_t> recorded;
    uint32_t reported;
  } cases[] = {{std::nullopt, 1500}, {0, 1500},    {1, 1},      {2904, 2904},
               {5000, 5000},         {5001, 1500}, {6000, 1500}};
  for (const auto& c : cases) {
    ScriptedProbe probe;
    probe.speed_mhz = c.recorded;
    CpuUsage cpu(probe, clock_);
    CpuDescription description;
    ASSERT_EQ(cpu.GetCpuInfo(&description), kSysInfoOk);
    EXPECT_EQ(description.speed_mhz, c.reported) << c.recorded.value_or(0);
  }
}

TEST_F(CpuUsageTest, DescriptionCodeClassifiesProcessorCount) {
  const struct {
    uint32_t processors;
    uint32_t code;
  } cases[] = {{1, 0x40000000}, {2, 0x50000000}, {3, 0x70000000},
               {4, 0x60000000}, {8, 0x70000000}, {64, 0x70000000}};
  for (const auto& c : cases) {
    ScriptedProbe probe;
    probe.processor_count = c.processors;
    CpuUsage cpu(probe, clock_);
    CpuDescription description;
    ASSERT_EQ(cpu.GetCpuInfo(&description), kSysInfoOk);
    EXPECT_EQ(description.cpu_code, c.code) << c.processors;
    EXPECT_EQ(description.processor_count, c.processors);
  }
}

TEST_F(CpuUsageTest, DescriptionIsFilledOnceAndCopiedOut) {
  probe_.processor_count = 0;
  CpuDescription description;
  EXPECT_EQ(cpu_.GetCpuInfo(&description), kSysInfoFailed);
  EXPECT_EQ(description.valid, 0u);

  probe_.processor_count = 8;
  probe_.speed_mhz.reset();
  probe_.processor_name.clear();
  ASSERT_EQ(cpu_.GetCpuInfo(&description), kSysInfoOk);
  EXPECT_EQ(description.valid, 1u);
  EXPECT_EQ(description.speed_mhz, kDefaultProcessorSpeedMhz);
  EXPECT_EQ(description.name, "");
  EXPECT_EQ(description.features, 0u);

  description.name = "changed by the caller";
  probe_.processor_count = 2;
  probe_.processor_name = "Other";
  CpuDescription again;
  ASSERT_EQ(cpu_.GetCpuInfo(&again), kSysInfoOk);
  EXPECT_EQ(again.processor_count, 8u);
  EXPECT_EQ(again.name, "");
}

TEST(CpuUsageSystemTest, RunningSystemGivesPlausibleDescription) {
  CpuDescription description;
  ASSERT_EQ(CpuUsage::GetInstance().GetCpuInfo(&description), kSysInfoOk);
  EXPECT_EQ(description.processor_count, OsSystemProbe().ProcessorCount());
  EXPECT_GE(description.speed_mhz, kMinPlausibleSpeedMhz);
  EXPECT_LE(description.speed_mhz, kMaxPlausibleSpeedMhz);
  EXPECT_EQ(description.cpu_code, CpuCodeForProcessorCount(description.processor_count));
}

TEST(CpuUsageThreadedTest, ConcurrentCallersShareOneSampler) {
  ManualClock clock;
  ScriptedProbe probe;
  CpuUsage cpu(probe, clock);
  std::atomic<int> baselines{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&cpu, &clock, &baselines, t] {
      for (int i = 0; i < 200; ++i) {
        uint16_t usage = 0;
        uint32_t result = t % 2 ? cpu.GetProcessUsage(&usage) : cpu.GetSystemUsage(&usage);
        if (result == kSysInfoBaselineTaken)
          ++baselines;
        else
          EXPECT_EQ(result, kSysInfoOk);
        EXPECT_LE(usage, kCpuFullUsage);
        CpuDescription description;
        EXPECT_EQ(cpu.GetCpuInfo(&description), kSysInfoOk);
        EXPECT_EQ(description.processor_count, 4u);
        clock.Advance(10);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(baselines.load(), 1);
}

}  // namespace
