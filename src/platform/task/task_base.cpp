#include "platform/task/task_base.h"

#include <exception>
#include <new>
#include <utility>

#include "platform/log/kyblog.h"
#include "platform/os/com_apartment.h"
#include "platform/os/module_pin.h"

namespace {
constexpr const char* kTag = "task";

const char* Shown(const std::string& name) { return name.empty() ? "unname" : name.c_str(); }
int CurrentThreadId() { return static_cast<int>(kybthread_id()); }
}  // namespace

CKYBTaskBase::CKYBTaskBase(const char* name, uint32_t idle_sleep_ms, IClock& clock)
    : idle_sleep_ms_(idle_sleep_ms), name_(name ? name : ""), clock_(clock) {
  // Id 0 is never handed out: it means "not queued".
  context_.ids.emplace(0, Place{});
  kyblog(3, kTag, __LINE__, "CKYBTaskBase[%p], local_context[%p], create[%s], ThreadId[%d]",
         static_cast<void*>(this), static_cast<void*>(&context_), Shown(name_), CurrentThreadId());
}

CKYBTaskBase::~CKYBTaskBase() {
  if (count_.load(std::memory_order_relaxed) > 0) {
    kyblog(1, kTag, __LINE__, "Do not delete directly, use AddRef and Release instead.");
  }
  if (KybThread* thread = std::exchange(thread_, nullptr)) {
    if (IsCurrentThread()) {
      // The last reference went on the task's own thread, as its loop ended: the thread
      // frees its record itself when its function returns.
      kybthread_detach(thread);
    } else {
      stop_.store(true, std::memory_order_release);
      kybthread_stop(thread);
    }
  }
  kyblog(3, kTag, __LINE__, "CKYBTaskBase[%p], local_context[%p], delete[%s], ThreadId[%d]",
         static_cast<void*>(this), static_cast<void*>(&context_), Shown(name_), CurrentThreadId());
}

CKYBTaskBase* CKYBTaskBase::Current() {
  return static_cast<CKYBTaskBase*>(kybthread_getspecific(kKeyThreadTask));
}

bool CKYBTaskBase::Start() {
  ScopedLock hold(lock_);
  if (thread_) {
    kyblog(2, kTag, __LINE__, "CKYBTaskBase[%p], call_ThreadId[%d], aready started!",
           static_cast<void*>(this), CurrentThreadId());
    return false;
  }
  // The code of a running task thread must stay loaded whatever the host does.
  kyb_pin_module();
  AddRef();  // the thread's own reference, given back when its function returns
  thread_ = kybthread_create(&CKYBTaskBase::ThreadEntry, this, priority_code_);
  if (!thread_) {
    count_.fetch_sub(1, std::memory_order_acq_rel);  // never the last: the caller holds one
    return false;
  }
  return true;
}

bool CKYBTaskBase::Stop() {
  KybThread* thread = nullptr;
  {
    ScopedLock hold(lock_);
    if (!thread_) {
      kyblog(2, kTag, __LINE__, "CKYBTaskBase[%p], call_ThreadId[%d] has not started yet!",
             static_cast<void*>(this), CurrentThreadId());
      return false;
    }
    stop_.store(true, std::memory_order_release);
    if (IsCurrentThread()) {
      kyblog(3, kTag, __LINE__, "CKYBTaskBase::Stop self!");
      return true;
    }
    thread = std::exchange(thread_, nullptr);
  }
  // Waited for without the lock: the loop may still be taking it.
  if (kybthread_stop(thread) == 0) {
    kyblog(3, kTag, __LINE__, "CKYBTaskBase::Stop other thread!");
  } else {
    kyblog(1, kTag, __LINE__, "CKYBTaskBase::Stop terminate thread failed!");
  }
  return true;
}

uint32_t CKYBTaskBase::AllocateIdLocked() {
  if (context_.ids.size() >= kMaxQueuedTasks) {
    kyblog(1, kTag, __LINE__, "CKYBTaskBase[%p], not enough space to place more task!",
           static_cast<void*>(this));
    return 0;
  }
  // Id 0 is always present, so this also steps over it when the counter wraps.
  while (context_.ids.count(context_.next_id)) ++context_.next_id;
  return context_.next_id++;
}

uint32_t CKYBTaskBase::PostTask(const CKYBTaskItem& item) {
  try {
    ScopedLock hold(lock_);
    const uint32_t id = AllocateIdLocked();
    if (id == 0) return 0;
    auto at = context_.immediate.insert(context_.immediate.end(), Node{item, false, 0, id});
    Place place;
    place.kind = Place::kImmediate;
    place.immediate = at;
    context_.ids.emplace(id, place);
    return id;
  } catch (const std::bad_alloc&) {
    kyblog(1, kTag, __LINE__, "CKYBTaskBase[%p], out of memory!", static_cast<void*>(this));
    return 0;
  }
}

void CKYBTaskBase::InsertDelayedLocked(Node node, uint64_t due_ms) {
  const uint32_t id = node.id;
  // A multimap inserts after the elements with an equal key: first posted, first run.
  auto at = context_.delayed.emplace(due_ms, std::move(node));
  Place& place = context_.ids[id];
  place.kind = Place::kDelayed;
  place.delayed = at;
}

uint32_t CKYBTaskBase::PostDelayedTask(const CKYBTaskItem& item, uint64_t delay_ms, bool repeat) {
  const uint64_t due_ms = clock_.NowMs() + delay_ms;
  try {
    ScopedLock hold(lock_);
    const uint32_t id = AllocateIdLocked();
    if (id == 0) return 0;
    InsertDelayedLocked(Node{item, repeat, repeat ? delay_ms : 0, id}, due_ms);
    return id;
  } catch (const std::bad_alloc&) {
    kyblog(1, kTag, __LINE__, "CKYBTaskBase[%p], out of memory!", static_cast<void*>(this));
    return 0;
  }
}

bool CKYBTaskBase::CancelTask(uint32_t task_id) {
  if (task_id == 0) {
    kyblog(1, kTag, __LINE__, "cancel task illegal argument!");
    return false;
  }
  try {
    ScopedLock hold(lock_);
    context_.cancelled.insert(task_id);
    return true;
  } catch (const std::bad_alloc&) {
    kyblog(1, kTag, __LINE__, "CKYBTaskBase[%p], out of memory!", static_cast<void*>(this));
    return false;
  }
}

void CKYBTaskBase::ApplyCancellationsLocked(std::vector<Node>* removed) {
  for (uint32_t id : context_.cancelled) {
    auto found = context_.ids.find(id);
    if (found == context_.ids.end()) continue;  // ran already: nothing to do
    const Place& place = found->second;
    if (place.kind == Place::kImmediate) {
      removed->push_back(std::move(*place.immediate));
      context_.immediate.erase(place.immediate);
    } else if (place.kind == Place::kDelayed) {
      removed->push_back(std::move(place.delayed->second));
      context_.delayed.erase(place.delayed);
    } else {
      continue;  // a running repeating task: dropped when it would be queued again
    }
    context_.ids.erase(found);
  }
  // Ids of running repeating tasks stay until their call returns.
  std::erase_if(context_.cancelled, [this](uint32_t id) {
    auto found = context_.ids.find(id);
    return found == context_.ids.end() || found->second.kind != Place::kRunning;
  });
}

uint32_t CKYBTaskBase::Call(const CKYBTaskItem& item) {
  if (!item.function || (item.validity && !item.validity->IsAlive())) return kTaskResultTargetGone;
  uint32_t result = 0;
  try {
    result = item.function(item.owner, item.argument.get());
  } catch (const std::exception& e) {
    kyblog(1, kTag, __LINE__, "CKYBTaskBase[%p], a task failed: %s", static_cast<void*>(this),
           e.what());
  } catch (...) {
    kyblog(1, kTag, __LINE__, "CKYBTaskBase[%p], a task failed", static_cast<void*>(this));
  }
  if (item.result) *item.result = result;
  return result;
}

bool CKYBTaskBase::TakePosted(Node* node) {
  std::vector<Node> removed;  // destroyed after the lock
  ScopedLock hold(lock_);
  ApplyCancellationsLocked(&removed);
  if (context_.immediate.empty()) return false;
  *node = std::move(context_.immediate.front());
  context_.immediate.pop_front();
  context_.ids.erase(node->id);
  return true;
}

bool CKYBTaskBase::TakeDue(uint64_t now_ms, Node* node) {
  std::vector<Node> removed;
  ScopedLock hold(lock_);
  // Again before this take: the task that just ran may have cancelled (or re-armed) a due one.
  ApplyCancellationsLocked(&removed);
  if (context_.delayed.empty() || context_.delayed.begin()->first > now_ms) return false;
  *node = std::move(context_.delayed.begin()->second);
  context_.delayed.erase(context_.delayed.begin());
  if (node->repeat) {
    context_.ids[node->id].kind = Place::kRunning;  // the id stays while the call runs
  } else {
    context_.ids.erase(node->id);
  }
  return true;
}

void CKYBTaskBase::Requeue(Node node, uint32_t result) {
  const uint64_t due_ms = clock_.NowMs() + node.interval_ms;
  const uint32_t id = node.id;
  Node ended;  // destroyed after the lock
  ScopedLock hold(lock_);
  if (context_.cancelled.erase(id)) {
    context_.ids.erase(id);
    ended = std::move(node);
  } else if (result == kTaskResultTargetGone) {
    kyblog(2, kTag, __LINE__,
           "CKYBTaskBase[%p], object is not valid anymore for task[%d], just remove it! "
           "please call CancelTask when object destroyed....",
           static_cast<void*>(this), static_cast<int>(id));
    context_.ids.erase(id);
    ended = std::move(node);
  } else {
    InsertDelayedLocked(std::move(node), due_ms);
  }
}

bool CKYBTaskBase::RunOnce() {
  const uint64_t now_ms = clock_.NowMs();
  Node posted;
  const bool ran_posted = TakePosted(&posted);
  if (ran_posted) {
    Call(posted.item);
    posted = Node{};
  }
  Node due;
  const bool ran_due = TakeDue(now_ms, &due);
  if (ran_due) {
    const uint32_t result = Call(due.item);
    if (due.repeat) Requeue(std::move(due), result);
  }
  return ran_posted || ran_due;
}

void CKYBTaskBase::ThreadEntry(void* argument) {
  auto* task = static_cast<CKYBTaskBase*>(argument);
  try {
    task->Runloop();
  } catch (...) {
    kyblog(1, kTag, __LINE__, "CKYBTaskBase[%p], the loop failed", argument);
  }
  task->Release();  // Start's reference; may destroy the task here
}

void CKYBTaskBase::OnThreadStart() { kybthread_setname(name_.c_str()); }

void CKYBTaskBase::Runloop() {
  // Start stores the thread record under the lock: wait until it has.
  { ScopedLock hold(lock_); }
  if (kybthread_setspecific(kKeyThreadTask, this) != 0 ||
      (!name_.empty() &&
       kybthread_setspecific(kKeyThreadName, const_cast<char*>(name_.c_str())) != 0)) {
    kyblog(1, kTag, __LINE__, "CKYBTaskBase[%p], thread[%d] stop exceptly!",
           static_cast<void*>(this), CurrentThreadId());
    return;
  }
  thread_id_.store(kybthread_id(), std::memory_order_release);
  stop_.store(false, std::memory_order_release);
  kyblog(3, kTag, __LINE__, "CKYBTaskBase[%p], local_context[%p], Runloop[%s], ThreadId[%d]",
         static_cast<void*>(this), static_cast<void*>(&context_), Shown(name_), CurrentThreadId());
  OnThreadStart();
  AddRef();  // the loop's reference
  running_.store(true, std::memory_order_release);
  for (;;) {
    auto* self = static_cast<KybThread*>(kybthread_getspecific(kKeyThreadRecord));
    if (!self || kybthread_quit_requested(self) || stop_.load(std::memory_order_acquire)) break;
    if (!RunOnce()) kyb_sleep_ms(idle_sleep_ms_);
  }
  OnThreadEnd();
  running_.store(false, std::memory_order_release);
  kybthread_setspecific(kKeyThreadTask, nullptr);
  kyblog(3, kTag, __LINE__, "CKYBTaskBase exit runloop !!!");
  Release();  // may destroy the task; the thread's own reference still holds it here
}

void CKYBTaskWin::OnThreadStart() {
  com_entered_ = kyb_com_enter_sta();
  CKYBTaskBase::OnThreadStart();
}

void CKYBTaskWin::OnThreadEnd() {
  if (com_entered_) kyb_com_leave();
  com_entered_ = false;
}
