// The millisecond clock of the reliable UDP transport.
//
// Every time stamp, age and interval of the transport is a u32 reading of this clock, compared
// and subtracted modulo 2^32. The process has one installed tick source (the room network
// installs the system one when it is built); before that every reading is 0. Each transport
// object reads time through a UdtClock, which is the installed source unless a test hands it a
// source of its own (a ManualClock, shifted to reach the 32-bit wrap quickly).
// Thread-safe: any thread reads the clock; installing a source is atomic.
#pragma once

#include <cstdint>

#include "platform/os/clock.h"

// A source of milliseconds.
class ITickCount {
 public:
  virtual uint64_t GetTickCount() const = 0;

 protected:
  ~ITickCount() = default;
};

// The system's monotonic milliseconds.
class UDTTickCount final : public ITickCount {
 public:
  uint64_t GetTickCount() const override;
  // The one static instance that the room network installs.
  static const UDTTickCount& Instance();
};

// Milliseconds of an injected clock plus a fixed shift.
class ClockTickCount final : public ITickCount {
 public:
  explicit ClockTickCount(const IClock& clock, uint64_t shift_ms = 0)
      : clock_(clock), shift_ms_(shift_ms) {}
  uint64_t GetTickCount() const override { return clock_.NowMs() + shift_ms_; }

 private:
  const IClock& clock_;
  uint64_t shift_ms_;
};

// Installs the process-wide tick source (null removes it). The source must outlive its use.
void UDTSetTickSource(const ITickCount* source);
// The installed source's reading cut to 32 bits, or 0 when none is installed.
uint32_t UDTGetTickCount();

// The clock a transport object reads: the process-wide source, or a source of its own.
class UdtClock {
 public:
  UdtClock() = default;
  explicit UdtClock(const ITickCount& source) : source_(&source) {}

  uint32_t Now() const {
    return source_ ? static_cast<uint32_t>(source_->GetTickCount()) : UDTGetTickCount();
  }

 private:
  const ITickCount* source_ = nullptr;
};

// Modular time arithmetic of the transport: `a` lies after `b` when the forward distance from
// `b` to `a` is less than half the clock's range.
constexpr bool UdtTimeAfter(uint32_t a, uint32_t b) {
  return a != b && static_cast<uint32_t>(a - b) < 0x80000000u;
}
// Milliseconds from `since` to `now`, or 0 when `since` lies in the future.
constexpr uint32_t UdtElapsed(uint32_t now, uint32_t since) {
  return UdtTimeAfter(now, since) ? now - since : 0;
}
