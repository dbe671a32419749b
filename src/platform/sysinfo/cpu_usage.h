// The process-wide sampler of processor usage, and the processor description that statistics
// and reports carry (speed, processor count, name).
//
// Usage figures are in hundredths of a percent (0 to 10000). The process figure is this
// process's share of the whole machine; the system figure is the machine's busy share. Both
// come from one sample that is refreshed at most every kCpuResampleIntervalMs, by whichever of
// the two getters is called first after the interval.
//
// Thread-safe: one lock guards the sampler, another the description. Production code uses
// CpuUsage::GetInstance(); tests build their own over a scripted probe and a manual clock.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/clock.h"
#include "platform/os/lock.h"
#include "platform/os/system_probe.h"

// Results of the system-information calls.
inline constexpr uint32_t kSysInfoOk = 0;
inline constexpr uint32_t kSysInfoBaselineTaken = 1;  // first call: nothing written yet
inline constexpr uint32_t kSysInfoFailed = 0x80004005;
inline constexpr uint32_t kSysInfoBadArgument = 0x80070057;

inline constexpr uint32_t kCpuResampleIntervalMs = 1500;
inline constexpr uint16_t kCpuFullUsage = 10000;  // 100.00 %
// The speed reported when the system records none within the plausible range.
inline constexpr uint32_t kDefaultProcessorSpeedMhz = 1500;
inline constexpr uint32_t kMinPlausibleSpeedMhz = 1;
inline constexpr uint32_t kMaxPlausibleSpeedMhz = 5000;

// What the statistics know of the processor. Filled once per process.
struct CpuDescription {
  uint32_t valid = 0;  // 1 once filled
  // Bits 28-29: the processor-count class (0 one processor, 1 two, 2 four, 3 any other count);
  // bit 30 always set; the other bits 0.
  uint32_t cpu_code = 0;
  uint32_t processor_count = 0;
  uint32_t speed_mhz = 0;
  // Two further words of the description that this platform leaves at 0.
  uint32_t extra_word1 = 0;
  uint32_t extra_word2 = 0;
  uint32_t features = 0;
  std::string name;  // UTF-8; empty when the system records none
};

// The CPU code for a processor count, as CpuDescription::cpu_code holds it.
uint32_t CpuCodeForProcessorCount(uint32_t processor_count);

class CpuUsage {
 public:
  // The sampler of this process over the running system, created on first use, never freed.
  static CpuUsage& GetInstance();

  CpuUsage(ISystemProbe& probe, const IClock& clock);
  CpuUsage(const CpuUsage&) = delete;
  CpuUsage& operator=(const CpuUsage&) = delete;

  // Copies the description to `out`, filling it first when that has not been done yet.
  // kSysInfoOk, kSysInfoFailed when the system reports no processors, kSysInfoBadArgument for
  // a null `out`.
  uint32_t GetCpuInfo(CpuDescription* out);
  // kSysInfoOk with the figure of the last sample in `out`; kSysInfoBaselineTaken on the very
  // first call of either getter (which only starts sampling); kSysInfoBadArgument for null.
  uint32_t GetProcessUsage(uint16_t* out);
  // The same for the machine. Stays 0 where the system offers no machine-wide times.
  uint32_t GetSystemUsage(uint16_t* out);

 private:
  // Shared body of the two getters: takes the baseline or refreshes a due sample, then writes
  // the figure that `figure` points at.
  uint32_t ReadFigure(const uint16_t* figure, uint16_t* out);
  void TakeBaseline(uint32_t now_ms);
  void SampleProcess();
  void SampleSystem();
  bool FillDescription();

  ISystemProbe& probe_;
  const IClock& clock_;

  CKYBLock sample_lock_;
  bool sampled_ = false;
  uint32_t sample_tick_ms_ = 0;      // the tick (32 bits, wrapping) of the last sample
  uint64_t process_time_100ns_ = 0;  // kernel + user time of the process at the last sample
  uint64_t wall_time_100ns_ = 0;
  uint16_t processor_count_ = 1;
  uint16_t process_usage_ = 0;
  uint64_t system_busy_100ns_ = 0;
  uint64_t system_total_100ns_ = 0;
  uint16_t system_usage_ = 0;

  CKYBLock description_lock_;
  CpuDescription description_;
};
