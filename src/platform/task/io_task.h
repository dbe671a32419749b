// An input/output task thread: a task thread whose every pass also waits briefly on the
// sockets of its event registry and calls the handlers of those that fired. The transport's
// sockets, their encoding and decoding and their timers all run on it.
//
// The registry belongs to the thread: only code running on it may change the registry.
#pragma once

#include <cstdint>

#include "platform/task/fevent_registry.h"
#include "platform/task/task_base.h"

// How long one pass waits on the sockets.
inline constexpr uint32_t kSelectWaitUs = 1000;
// The pause after a wait that failed for a reason other than a bad socket.
inline constexpr uint32_t kSelectFailurePauseMs = 10;

class CKYBTaskIO : public CKYBTaskBase {
 public:
  // The registry's deadlines follow the task's clock.
  CKYBTaskIO(const char* name, uint32_t idle_sleep_ms, uint32_t registry_capacity,
             IClock& clock = SystemClock());

  FEventRegistry* registry() { return &registry_; }

  // The base pass, then one wait on the sockets. Productive when either did something.
  bool RunOnce() override;
  // One wait on the registry's sockets and the calls of the handlers of those that fired.
  // Answers how many sockets fired.
  static uint32_t SelectLoop(FEventRegistry* registry);

 private:
  FEventRegistry registry_;
};
