/*
 * Measures processor use as the growth of busy time divided by the growth of available time
 * between two samples. The first read only takes the baseline; later reads resample both figures
 * when the interval has passed and otherwise repeat the stored one. Process and system figures
 * share one sample tick and one lock. The processor description is separate: it is filled once,
 * under its own lock, and then served from memory.
 */
#include "platform/sysinfo/cpu_usage.h"

#include <algorithm>
#include <limits>

namespace {

constexpr uint32_t kCpuCodeMarkerBit = 1u << 30;
constexpr uint32_t kCpuCountClassShift = 28;

// busy / total in hundredths of a percent, at most 100 %.
uint16_t UsageOf(uint64_t busy, uint64_t total) {
  // The total must not be 0; both callers return early unless their total time has grown.
  return static_cast<uint16_t>(std::min<uint64_t>(busy * kCpuFullUsage / total, kCpuFullUsage));
}

}  // namespace

// One processor gives 0x40000000, four give class 2 and 0x60000000, and any count other than 1, 2
// or 4, such as 8, gives 0x70000000.
uint32_t CpuCodeForProcessorCount(uint32_t processor_count) {
  uint32_t count_class = 3;
  switch (processor_count) {
    case 1:
      count_class = 0;
      break;
    case 2:
      count_class = 1;
      break;
    case 4:
      count_class = 2;
      break;
  }
  return kCpuCodeMarkerBit | count_class << kCpuCountClassShift;
}

CpuUsage& CpuUsage::GetInstance() {
  static CpuUsage* instance = new CpuUsage(OsSystemProbe(), SystemClock());
  return *instance;
}

CpuUsage::CpuUsage(ISystemProbe& probe, const IClock& clock) : probe_(probe), clock_(clock) {}

uint32_t CpuUsage::GetProcessUsage(uint16_t* out) { return ReadFigure(&process_usage_, out); }

uint32_t CpuUsage::GetSystemUsage(uint16_t* out) { return ReadFigure(&system_usage_, out); }

// The figure comes as a pointer so that it is read under the lock and after any resampling. The
// baseline call leaves the output unwritten.
uint32_t CpuUsage::ReadFigure(const uint16_t* figure, uint16_t* out) {
  if (!out) return kSysInfoBadArgument;
  ScopedLock hold(sample_lock_);
  // The tick is a 32-bit millisecond count, so the difference is taken modulo 2^32.
  uint32_t now_ms = static_cast<uint32_t>(clock_.NowMs());
  if (!sampled_) {
    TakeBaseline(now_ms);
    return kSysInfoBaselineTaken;
  }
  if (now_ms - sample_tick_ms_ >= kCpuResampleIntervalMs) {
    // The tick moves on even if the samples below are rejected, so the next attempt waits a full
    // interval.
    sample_tick_ms_ = now_ms;
    SampleProcess();
    SampleSystem();
  }
  *out = *figure;
  return kSysInfoOk;
}

void CpuUsage::TakeBaseline(uint32_t now_ms) {
  sampled_ = true;
  sample_tick_ms_ = now_ms;
  process_time_100ns_ = probe_.ProcessCpuTime100ns().value_or(0);
  wall_time_100ns_ = probe_.WallTime100ns();
  uint32_t count = probe_.ProcessorCount();
  // At least 1, because the count multiplies the divisor in SampleProcess.
  processor_count_ =
      static_cast<uint16_t>(std::clamp<uint32_t>(count, 1, std::numeric_limits<uint16_t>::max()));
  if (std::optional<SystemCpuTimes> times = probe_.SystemTimes()) {
    // Idle time is taken as part of the kernel time: kernel 70, user 30 and idle 60 give a total
    // of 100 and a busy time of 40.
    system_total_100ns_ = times->kernel_100ns + times->user_100ns;
    system_busy_100ns_ = system_total_100ns_ - times->idle_100ns;
  }
}

// A sample is taken over only when both times have grown: a process that used no processor
// time since the last sample keeps reporting the figure it had.
void CpuUsage::SampleProcess() {
  std::optional<uint64_t> process = probe_.ProcessCpuTime100ns();
  uint64_t wall = probe_.WallTime100ns();
  // A rejected sample keeps the old base, so the next accepted one averages over the whole span
  // since then.
  if (!process || *process <= process_time_100ns_ || wall <= wall_time_100ns_) return;
  uint64_t busy = *process - process_time_100ns_;
  uint64_t elapsed = wall - wall_time_100ns_;
  // The process may run on every processor at once; its figure is its share of all of them.
  process_usage_ = UsageOf(busy, elapsed * processor_count_);
  process_time_100ns_ = *process;
  wall_time_100ns_ = wall;
}

void CpuUsage::SampleSystem() {
  std::optional<SystemCpuTimes> times = probe_.SystemTimes();
  if (!times) return;
  uint64_t total = times->kernel_100ns + times->user_100ns;
  uint64_t busy = total - times->idle_100ns;
  // Both bases move together, and only on acceptance, so the two differences always cover the same
  // span.
  if (busy <= system_busy_100ns_ || total <= system_total_100ns_) return;
  system_usage_ = UsageOf(busy - system_busy_100ns_, total - system_total_100ns_);
  system_busy_100ns_ = busy;
  system_total_100ns_ = total;
}

uint32_t CpuUsage::GetCpuInfo(CpuDescription* out) {
  if (!out) return kSysInfoBadArgument;
  ScopedLock hold(description_lock_);
  // A processor count of 0 marks the description as not yet filled. FillDescription writes nothing
  // when it fails, so a later call tries again.
  if (description_.processor_count == 0 && !FillDescription()) return kSysInfoFailed;
  *out = description_;
  return kSysInfoOk;
}

bool CpuUsage::FillDescription() {
  uint32_t count = probe_.ProcessorCount();
  if (count == 0) return false;
  std::optional<uint32_t> speed = probe_.ProcessorSpeedMhz();
  // Both limits are inclusive; a missing or implausible speed is replaced by the default and does
  // not fail the call.
  bool plausible = speed && *speed >= kMinPlausibleSpeedMhz && *speed <= kMaxPlausibleSpeedMhz;
  description_.valid = 1;
  description_.cpu_code = CpuCodeForProcessorCount(count);
  description_.processor_count = count;
  description_.speed_mhz = plausible ? *speed : kDefaultProcessorSpeedMhz;
  description_.extra_word1 = 0;
  description_.extra_word2 = 0;
  description_.features = 0;
  description_.name = probe_.ProcessorName();
  return true;
}
