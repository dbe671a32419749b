// A module that starts a task thread and returns while the thread goes on running, as the
// library does for its host. The module-unload test loads it, starts the thread, frees the
// module and watches the thread carry on.
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "platform/task/task_base.h"

namespace {
constexpr uint64_t kTickIntervalMs = 1;

// The argument of the repeating task: the host's counter.
class TickTarget final : public CRefCountSafe {
 public:
  explicit TickTarget(std::atomic<uint32_t>* ticks) : ticks(ticks) {}
  std::atomic<uint32_t>* const ticks;
};

uint32_t Tick(CRefCount*, CRefCount* argument) {
  static_cast<TickTarget*>(argument)->ticks->fetch_add(1, std::memory_order_relaxed);
  return 0;
}
}  // namespace

// Starts a task thread that adds 1 to *ticks every millisecond for the rest of the process.
// `ticks` must live as long as the process. True when the thread runs.
extern "C" __declspec(dllexport) bool StartTickingTask(std::atomic<uint32_t>* ticks) {
  auto task = AVScopePtr<CKYBTaskBase>::Adopt(new CKYBTaskBase("ticking", kTickIntervalMs));
  if (!task->Start()) return false;
  CKYBTaskItem item;
  item.function = &Tick;
  item.argument = AVScopePtr<CRefCount>::Adopt(new TickTarget(ticks));
  // The running loop keeps the task alive once this reference is gone.
  return task->PostDelayedTask(item, kTickIntervalMs, true) != 0;
}
