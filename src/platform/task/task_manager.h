// The named task threads of the application logic, started at their first user and stopped
// after their last. KYBTaskManager owns them by index; CKYBTaskShared is one user's share.
//
// Only index 0, "sdk_task_default", is used: the task schedule holds a share of it until the
// process ends, so in practice it runs for the life of the process. All operations are
// thread-safe.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "platform/object/object.h"
#include "platform/os/lock.h"
#include "platform/task/async_call.h"
#include "platform/task/task_base.h"

inline constexpr uint32_t kTaskIndexDefault = 0;
inline constexpr uint32_t kTaskIndexMuxer = 1;
inline constexpr uint32_t kTaskIndexCount = 2;

class KYBTaskManager : public AVObject, public CAsynCall {
 public:
  KYBTaskManager() = default;

  // The manager of the process (its singleton slot). False once the pool is torn down.
  static bool GetInstance(AVScopePtr<KYBTaskManager>* out);

  // Hands out the index's task, starting it for its first user. False for an unknown index
  // or when the thread cannot be started; the use count is then unchanged.
  bool AcquireTask(uint32_t index, AVScopePtr<CKYBTaskBase>* out);
  // Gives a use back; the last one stops the task after what is queued on it.
  void ReleaseTask(uint32_t index);
  // Stops a task on its own thread: at once when called there, otherwise after the tasks
  // queued on it so far.
  void StopTask(CKYBTaskBase* task);

  uint32_t UseCountForTest(uint32_t index) const {
    return index < kTaskIndexCount ? use_counts_[index].load() : 0;
  }

 protected:
  ~KYBTaskManager() override = default;

 private:
  std::array<std::atomic<uint32_t>, kTaskIndexCount> use_counts_{};
  std::array<AVScopePtr<CKYBTaskBase>, kTaskIndexCount> tasks_;  // under lock_
  CKYBLock lock_;
};

// A share of "sdk_task_default", taken at construction and given back at destruction. Empty
// once the pool is torn down (or when the thread could not be started).
class CKYBTaskShared {
 public:
  CKYBTaskShared();
  ~CKYBTaskShared();
  CKYBTaskShared(const CKYBTaskShared&) = delete;
  CKYBTaskShared& operator=(const CKYBTaskShared&) = delete;

  CKYBTaskBase* get() const { return task_.get(); }
  CKYBTaskBase* operator->() const { return task_.get(); }
  explicit operator bool() const { return static_cast<bool>(task_); }
  // The task thread's id, 0 when empty.
  uint32_t thread_id() const { return task_ ? task_->thread_id() : 0; }
  // Posts to the shared task. 0, with a diagnostic, when the share is empty.
  uint32_t PostTask(const CKYBTaskItem& item);

 private:
  AVScopePtr<CKYBTaskBase> task_;
  AVScopePtr<KYBTaskManager> manager_;
  const uint32_t index_ = kTaskIndexDefault;
};
