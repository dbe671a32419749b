// Timers: a mix-in for classes that want OnTimer(id) called on a task thread.
//
// A timer fires on the task thread it is bound to: the task of the thread that first arms it,
// or the one given to SetTask. Each armed id is a delayed task on that thread; arming an id
// again replaces the earlier arming, which then never fires. Times follow the task's clock.
//
// An unlocked timer (the default) is armed and killed only on its task's thread. A locked
// timer may be armed and killed from any thread. Either way the owner is destroyed on the
// task's thread, where OnTimer runs: queued expiries of a destroyed timer call nothing.
#pragma once

#include <cstdint>

#include "platform/object/object.h"
#include "platform/task/task_base.h"

inline constexpr uint32_t kAllTimers = 0xFFFFFFFF;

class CKYBTimerBase {
 public:
  virtual void OnTimer(uint32_t timer_id) = 0;

 protected:
  virtual ~CKYBTimerBase() = default;
};

class CKYBRealTimer;

class CKYBTimer : public CKYBTimerBase {
 public:
  explicit CKYBTimer(bool locked = false);
  CKYBTimer(const CKYBTimer&) = delete;
  CKYBTimer& operator=(const CKYBTimer&) = delete;

  // Arms (or re-arms) timer_id to fire after interval_ms, once or every interval_ms.
  void SetTimer(uint32_t interval_ms, uint32_t timer_id, bool one_shot);
  // Disarms timer_id, or every timer for kAllTimers.
  void KillTimer(uint32_t timer_id);
  // Binds the timer to another task thread; the timers armed so far are killed.
  void SetTask(CKYBTaskBase* task);

 protected:
  // Kills every timer: queued expiries call nothing from now on.
  ~CKYBTimer() override;

 private:
  AVScopePtr<CKYBRealTimer> real_;
};

namespace nsvyra::av {
using ::CKYBTimer;
using ::CKYBTimerBase;
}  // namespace nsvyra::av
