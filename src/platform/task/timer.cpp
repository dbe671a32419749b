#include "platform/task/timer.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "platform/log/kyblog.h"

namespace {
constexpr const char* kTag = "Timer";
}  // namespace

// The argument of an armed expiry: which timer, and which arming of it.
class CKYBRealTimerArg final : public CRefCountSafe {
 public:
  CKYBRealTimerArg(uint32_t timer_id, uint64_t arming) : timer_id(timer_id), arming(arming) {}
  const uint32_t timer_id;
  const uint64_t arming;
};

// The state shared between a timer and its queued expiries, which keep it alive after the
// timer is gone.
class CKYBRealTimer final : public CRefCountSafe {
 public:
  CKYBRealTimer(CKYBTimer* owner, bool locked)
      : lock_(locked ? std::make_unique<CKYBLock>() : nullptr), owner_(owner) {}

  void Arm(uint32_t interval_ms, uint32_t timer_id, bool one_shot);
  void Kill(uint32_t timer_id);
  void Bind(CKYBTaskBase* task);
  // The timer is gone: nothing is called any more, and the task is no longer needed.
  void Orphan();

 private:
  struct Entry {
    AVScopePtr<CKYBTaskBase> task;
    uint32_t task_id = 0;
    bool one_shot = false;
    uint64_t arming = 0;
  };
  // Holds the lock when the timer has one.
  std::unique_lock<CKYBLock> Guard() const {
    return lock_ ? std::unique_lock<CKYBLock>(*lock_) : std::unique_lock<CKYBLock>();
  }

  ~CKYBRealTimer() override = default;
  static uint32_t Expire(CRefCount* owner, CRefCount* argument);
  void KillLocked(uint32_t timer_id);

  const std::unique_ptr<CKYBLock> lock_;
  std::atomic<CKYBTimer*> owner_;
  AVScopePtr<CKYBTaskBase> task_;      // the bound task, under the guard
  std::map<uint32_t, Entry> entries_;  // under the guard
  uint64_t next_arming_ = 1;           // under the guard
};

void CKYBRealTimer::Arm(uint32_t interval_ms, uint32_t timer_id, bool one_shot) {
  auto guard = Guard();
  if (!task_) {
    CKYBTaskBase* current = CKYBTaskBase::Current();
    if (!current) {
      kyblog(1, kTag, __LINE__, "SetTimer Fail, Task = NULL");
      return;
    }
    task_ = AVScopePtr<CKYBTaskBase>::Retain(current);
  }
  if (!lock_ && !task_->IsCurrentThread()) {
    kyblog(1, kTag, __LINE__, "SetTimer fail, in other thread curthread[%u] != [%u]",
           kybthread_id(), task_->thread_id());
    return;
  }
  KillLocked(timer_id);
  const uint64_t arming = next_arming_++;
  CKYBTaskItem item;
  item.validity = AVScopePtr<CRefCount>::Retain(this);
  item.owner = this;
  item.function = &CKYBRealTimer::Expire;
  item.argument = AVScopePtr<CRefCount>::Adopt(new CKYBRealTimerArg(timer_id, arming));
  const uint32_t task_id = task_->PostDelayedTask(item, interval_ms, !one_shot);
  if (task_id == 0) return;
  entries_[timer_id] = Entry{task_, task_id, one_shot, arming};
}

void CKYBRealTimer::KillLocked(uint32_t timer_id) {
  auto at = entries_.find(timer_id);
  if (at == entries_.end()) return;
  at->second.task->CancelTask(at->second.task_id);
  entries_.erase(at);
}

void CKYBRealTimer::Kill(uint32_t timer_id) {
  auto guard = Guard();
  if (timer_id != kAllTimers) {
    KillLocked(timer_id);
    return;
  }
  for (auto& [id, entry] : entries_) entry.task->CancelTask(entry.task_id);
  entries_.clear();
}

void CKYBRealTimer::Bind(CKYBTaskBase* task) {
  auto guard = Guard();
  if (task_.get() == task) return;
  for (auto& [id, entry] : entries_) entry.task->CancelTask(entry.task_id);
  entries_.clear();
  task_ = AVScopePtr<CKYBTaskBase>::Retain(task);
}

void CKYBRealTimer::Orphan() {
  auto guard = Guard();
  owner_.store(nullptr, std::memory_order_release);
  for (auto& [id, entry] : entries_) entry.task->CancelTask(entry.task_id);
  entries_.clear();
  task_.reset();
}

uint32_t CKYBRealTimer::Expire(CRefCount* owner, CRefCount* argument) {
  auto* self = static_cast<CKYBRealTimer*>(owner);
  const auto* arg = static_cast<const CKYBRealTimerArg*>(argument);
  {
    auto guard = self->Guard();
    auto at = self->entries_.find(arg->timer_id);
    // Killed, or armed again since this expiry was queued.
    if (at == self->entries_.end() || at->second.arming != arg->arming) {
      kyblog(3, kTag, __LINE__, "Timer not Exist [%u]", arg->timer_id);
      return 1;
    }
    if (at->second.one_shot) self->entries_.erase(at);
  }
  if (CKYBTimer* timer = self->owner_.load(std::memory_order_acquire)) {
    timer->OnTimer(arg->timer_id);
  }
  return 0;
}

CKYBTimer::CKYBTimer(bool locked)
    : real_(AVScopePtr<CKYBRealTimer>::Adopt(new CKYBRealTimer(this, locked))) {}

CKYBTimer::~CKYBTimer() { real_->Orphan(); }

void CKYBTimer::SetTimer(uint32_t interval_ms, uint32_t timer_id, bool one_shot) {
  real_->Arm(interval_ms, timer_id, one_shot);
}

void CKYBTimer::KillTimer(uint32_t timer_id) { real_->Kill(timer_id); }

void CKYBTimer::SetTask(CKYBTaskBase* task) { real_->Bind(task); }
