// A task thread: a named thread that runs one loop. Each pass applies pending cancellations,
// runs at most one posted task and at most one due delayed task, and sleeps the idle time only
// after a pass that ran nothing. All application logic runs on such threads, so the order of
// posts, cancellation and the stop rule below are what the rest of the library relies on.
//
// Any thread may post, post delayed or cancel. Task functions run on the task's own thread,
// one at a time, and the task's lock is never held while one runs. While its loop runs the
// thread holds two references on the task, so releasing every outside reference does not end
// the loop: whoever creates a task thread stops it with Stop().
//
// Delayed tasks are timed by the task's clock (the system clock unless one is injected), so a
// test can move time by hand; the idle sleep is real time.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/object/object.h"
#include "platform/os/clock.h"
#include "platform/os/lock.h"
#include "platform/os/thread.h"
#include "platform/task/task_item.h"

// More ids than this cannot be handed out at once.
inline constexpr uint32_t kMaxQueuedTasks = 0x7FFFFFFF;

class CKYBTaskBase : public CRefCountSafe {
 public:
  // name may be null (an unnamed thread). The task starts with one reference, not started.
  CKYBTaskBase(const char* name, uint32_t idle_sleep_ms, IClock& clock = SystemClock());

  // Starts the thread. False when it runs already or cannot be started.
  bool Start();
  // Asks the loop to end. From another thread this waits for the thread (up to
  // kThreadStopWaitMs); on the task's own thread the loop leaves at its next check.
  // False when the task was never started.
  bool Stop();

  // Queues an item behind the posted items. The task id, or 0 when nothing was queued.
  uint32_t PostTask(const CKYBTaskItem& item);
  // Queues an item to run delay_ms from now, after every item already due at the same time.
  // A repeating item runs again interval_ms after each call returns, under the same id, until
  // it is cancelled or answers kTaskResultTargetGone.
  uint32_t PostDelayedTask(const CKYBTaskItem& item, uint64_t delay_ms, bool repeat);
  // Cancels a queued task: from now on it does not run. The item itself is destroyed on the
  // task thread by its next pass. A task that is running finishes; a repeating one is not run
  // again. False for id 0.
  bool CancelTask(uint32_t task_id);

  // One pass of the loop, on the task's thread. True when it ran a task.
  virtual bool RunOnce();

  // The id of the thread that runs the loop (0 before the loop has started).
  uint32_t thread_id() const { return thread_id_.load(std::memory_order_acquire); }
  bool IsCurrentThread() const { return thread_id() == kybthread_id(); }
  bool running() const { return running_.load(std::memory_order_acquire); }
  const std::string& name() const { return name_; }
  IClock& clock() const { return clock_; }
  uint32_t idle_sleep_ms() const { return idle_sleep_ms_; }

  // The task whose loop runs on the calling thread, or null.
  static CKYBTaskBase* Current();

 protected:
  ~CKYBTaskBase() override;
  // Called on the task's thread before the first pass and after the last one.
  virtual void OnThreadStart();
  virtual void OnThreadEnd() {}
  // The thread's loop.
  virtual void Runloop();

 private:
  struct Node {
    CKYBTaskItem item;
    bool repeat = false;
    uint64_t interval_ms = 0;
    uint32_t id = 0;
  };
  using ImmediateQueue = std::list<Node>;
  using DelayedList = std::multimap<uint64_t, Node>;  // by due time; equal times keep post order
  // Where the id map says a task is.
  struct Place {
    enum Kind { kReserved, kImmediate, kDelayed, kRunning } kind = kReserved;
    ImmediateQueue::iterator immediate;
    DelayedList::iterator delayed;
  };
  struct Context {
    ImmediateQueue immediate;
    DelayedList delayed;
    std::set<uint32_t> cancelled;
    std::map<uint32_t, Place> ids;
    uint32_t next_id = 1;
  };

  static void ThreadEntry(void* task);
  // Under lock_. 0 when the id map is full.
  uint32_t AllocateIdLocked();
  // Under lock_: removes every cancelled task, moving the nodes to `removed` so that their
  // items are destroyed after the lock is left.
  void ApplyCancellationsLocked(std::vector<Node>* removed);
  void InsertDelayedLocked(Node node, uint64_t due_ms);
  // The steps of a pass: take the head of the posted queue; take the head of the delayed list
  // when it is due by now_ms; queue a repeating task again after its call (or end it).
  bool TakePosted(Node* node);
  bool TakeDue(uint64_t now_ms, Node* node);
  void Requeue(Node node, uint32_t result);
  // Calls the item's function when its validity object says it may; kTaskResultTargetGone
  // otherwise. A task that throws is logged and counts as having answered 0.
  uint32_t Call(const CKYBTaskItem& item);

  const uint32_t priority_code_ = kPriorityNormal;
  std::atomic<uint32_t> thread_id_{0};
  KybThread* thread_ = nullptr;  // under lock_
  CKYBLock lock_;
  Context context_;  // under lock_
  const uint32_t idle_sleep_ms_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  const std::string name_;
  IClock& clock_;
};

// The shared task thread of the application logic: it also hosts COM objects, so it enters a
// single-threaded apartment for its life.
class CKYBTaskWin : public CKYBTaskBase {
 public:
  using CKYBTaskBase::CKYBTaskBase;

 protected:
  void OnThreadStart() override;
  void OnThreadEnd() override;

 private:
  bool com_entered_ = false;  // touched only by the task's thread
};
