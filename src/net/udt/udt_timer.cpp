/*
 * Forwards timer requests to the owner, if one is set, and logs them either way; OnTimer is left
 * to the derived class.
 */
#include "net/udt/udt_timer.h"

#include "net/udt/udt_log.h"

namespace {
constexpr char kUdtLogTag[] = "VKYBTimer";
constexpr char kUdtLogSource[] = "VKYBTimer";
}  // namespace

VKYBTimer::VKYBTimer() { UDT_LOG(1, "VKYBTimer create"); }

VKYBTimer::~VKYBTimer() {
  owner_ = nullptr;
  UDT_LOG(1, "VKYBTimer free");
}

void VKYBTimer::SetTimer(uint32_t interval_ms, uint32_t timer_id) {
  if (owner_) owner_->UDTSetTimer(interval_ms, timer_id);
  UDT_LOG(1, "VKYBTimer ms:%u, id:%u", interval_ms, timer_id);
}

void VKYBTimer::KillTimer(uint32_t timer_id) {
  // The id passes through unchanged, kUdtAllTimers included.
  if (owner_) owner_->UDTKillTimer(timer_id);
  UDT_LOG(1, "VKYBTimer id:%u", timer_id);
}
