// What the reliable UDP sender and its congestion controller need of the room network: one way
// to put a frame on the room channel and periodic timers on the room network's task thread.
// Implemented by the room network; the sender calls it from the room network's task thread and
// from the media thread that hands packets in, with its own locks held: an implementation takes
// only locks of its own that nothing else is held under, and calls nothing back up.
#pragma once

#include <cstdint>
#include <span>

class IUDTSendEventCallBack {
 public:
  // Puts one frame on the room channel: one attempt, no channel-level resend. The bytes are
  // the caller's; the room network copies what it keeps.
  virtual void UDTSendData(std::span<const uint8_t> frame) = 0;
  // Arms (or re-arms) a periodic timer; its expiries reach the sender's OnUDTTimer(timer_id)
  // on the room network's task thread.
  virtual void UDTSetTimer(uint32_t period_ms, uint32_t timer_id) = 0;
  // Cancels a timer; nothing happens once the room network's timers are gone.
  virtual void UDTKillTimer(uint32_t timer_id) = 0;

 protected:
  ~IUDTSendEventCallBack() = default;
};
