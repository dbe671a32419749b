#include "platform/task/task_manager.h"

#include "platform/log/kyblog.h"
#include "platform/task/singleton_pool.h"

namespace {
struct TaskThreadSpec {
  const char* name;
  uint32_t idle_sleep_ms;
};

// By index.
constexpr TaskThreadSpec kTaskThreads[kTaskIndexCount] = {
    {"sdk_task_default", 10},
    {"sdk_task_muxer", 5},
};
}  // namespace

bool KYBTaskManager::GetInstance(AVScopePtr<KYBTaskManager>* out) {
  return GetSingletonPool().Get(SingletonSlot::kTaskManager, out,
                                [] { return MakeRef<KYBTaskManager>(); });
}

bool KYBTaskManager::AcquireTask(uint32_t index, AVScopePtr<CKYBTaskBase>* out) {
  *out = nullptr;
  if (index >= kTaskIndexCount) return false;
  ScopedLock hold(lock_);
  if (use_counts_[index].fetch_add(1) + 1 == 1) {
    const TaskThreadSpec& spec = kTaskThreads[index];
    AVScopePtr<CKYBTaskBase> task = MakeRef<CKYBTaskWin>(spec.name, spec.idle_sleep_ms);
    if (!task->Start()) {
      use_counts_[index].fetch_sub(1);
      return false;
    }
    tasks_[index] = std::move(task);
  }
  *out = tasks_[index];
  return static_cast<bool>(*out);
}

void KYBTaskManager::ReleaseTask(uint32_t index) {
  if (index >= kTaskIndexCount) return;
  ScopedLock hold(lock_);
  if (use_counts_[index].load() == 0) return;  // never acquired: nothing to give back
  if (use_counts_[index].fetch_sub(1) - 1 != 0) return;
  AVScopePtr<CKYBTaskBase> task = std::move(tasks_[index]);
  if (task) StopTask(task.get());
}

void KYBTaskManager::StopTask(CKYBTaskBase* task) {
  if (!task) return;
  if (task->IsCurrentThread()) {
    task->Stop();
    return;
  }
  // Queued behind the work posted so far; the record keeps the manager and the task alive.
  auto self = AVScopePtr<KYBTaskManager>::Retain(this);
  auto target = AVScopePtr<CKYBTaskBase>::Retain(task);
  task->PostTask(MakeAsynCallTask(async_proxy(),
                                  MakeAsynCallArg("StopTask", [self, target] { target->Stop(); })));
}

CKYBTaskShared::CKYBTaskShared() {
  AVScopePtr<KYBTaskManager> manager;
  if (!KYBTaskManager::GetInstance(&manager)) return;
  if (manager->AcquireTask(index_, &task_)) manager_ = std::move(manager);
}

CKYBTaskShared::~CKYBTaskShared() {
  if (manager_) manager_->ReleaseTask(index_);
}

uint32_t CKYBTaskShared::PostTask(const CKYBTaskItem& item) {
  if (!task_) {
    kyblog(1, "task", __LINE__, "push task illegal argument!");
    return 0;
  }
  return task_->PostTask(item);
}
