/*
 * Folds one wall-clock reading into a 64-bit millisecond count, dropping the sub-millisecond part:
 * 5 s and 1999 µs give 5001.
 */
#include "platform/sysinfo/epoch_time.h"

#include "platform/os/thread.h"

namespace {
constexpr int64_t kMsPerSecond = 1000;
constexpr int64_t kMicrosecondsPerMs = 1000;
}  // namespace

int64_t GetTimeMsSinceEpoch() {
  KybTimeval now{};
  kyb_gettimeofday(&now);
  return static_cast<int64_t>(now.seconds) * kMsPerSecond + now.microseconds / kMicrosecondsPerMs;
}
