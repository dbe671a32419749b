#include "platform/sysinfo/epoch_time.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

int64_t SystemClockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

TEST(EpochTimeTest, MatchesTheSystemsWallClock) {
  int64_t before = SystemClockMs();
  int64_t now = GetTimeMsSinceEpoch();
  int64_t after = SystemClockMs();
  // The two clocks may round differently within a millisecond.
  EXPECT_GE(now, before - 1);
  EXPECT_LE(now, after + 1);
}

}  // namespace
