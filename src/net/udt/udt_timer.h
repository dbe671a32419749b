// Timers of the reliable UDP transport, borrowed from the room network: arming asks the owner
// to arm a periodic timer on its task thread, and the owner's timer callback hands every expiry
// back (to the sender, which passes the controller's ids on). The sender and the congestion
// controller derive from VKYBTimer.
// Not thread-safe by itself: arming and expiry both run on the room network's task thread.
#pragma once

#include <cstdint>

#include "net/udt/udt_send_events.h"

// KillTimer of this id cancels every timer of the owner.
inline constexpr uint32_t kUdtAllTimers = 0xFFFFFFFF;

class IUDTTimer {
 public:
  virtual void SetTimer(uint32_t interval_ms, uint32_t timer_id) = 0;
  virtual void KillTimer(uint32_t timer_id) = 0;
  virtual ~IUDTTimer() = default;
  virtual void OnTimer(uint32_t timer_id) = 0;
};

class VKYBTimer : public IUDTTimer {
 public:
  VKYBTimer();
  ~VKYBTimer() override;

  // Without an owner both only log.
  void SetTimer(uint32_t interval_ms, uint32_t timer_id) override;
  void KillTimer(uint32_t timer_id) override;

 protected:
  void set_timer_owner(IUDTSendEventCallBack* owner) { owner_ = owner; }
  IUDTSendEventCallBack* timer_owner() const { return owner_; }

 private:
  IUDTSendEventCallBack* owner_ = nullptr;
};
