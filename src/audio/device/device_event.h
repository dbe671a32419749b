// The auto-reset event that wakes a device thread: the device (or a ticker, or a stop request)
// signals it, one waiter consumes it. On Windows it is a kernel event whose handle the audio
// interfaces signal themselves (NativeHandle); natively a condition variable. Thread-safe.
#pragma once

#include <cstdint>
#include <memory>

inline constexpr uint32_t kDeviceWaitForever = 0xFFFFFFFF;

class DeviceEvent {
 public:
  DeviceEvent();
  ~DeviceEvent();
  DeviceEvent(const DeviceEvent&) = delete;
  DeviceEvent& operator=(const DeviceEvent&) = delete;

  void Signal();
  // True when the event was signalled within the time; the signal is consumed.
  bool Wait(uint32_t ms);
  // The kernel event handle on Windows, null natively.
  void* NativeHandle() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
