/*
 * Runs one thread per object and settles who frees the record both sides share. Start gives a new
 * record two shares, one for the thread and one for the object. GSysThreadProc signals the end and
 * drops the thread's share; Stop or AwaitLetGo drops the object's. A record that outlasts the stop
 * limit moves to letGo_, where Start, Join and the destructor wait for it. lock_ guards the
 * pointers and the handle, but is released before each wait.
 */
#include "audio/graph/sys_thread.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "audio/graph/log.h"
#include "platform/os/event.h"
#include "platform/os/thread.h"

// Shared by the thread and its owner; whichever lets go last frees it, so a thread that was
// let go never touches freed memory. After SysThreadProc returns the thread uses only this.
struct SysThreadRun {
  std::atomic<int> shares{2};
  CSysThread* owner = nullptr;
  KybEvent finished;
  char name[kEngineThreadNameChars + 1] = "";
};

namespace {

std::atomic<int> g_thread_objects{0};

void LetGo(SysThreadRun* run) {
  // fetch_sub returns the count before the step: of two holders the first sees 2 and leaves, the
  // last sees 1 and deletes.
  if (run->shares.fetch_sub(1, std::memory_order_acq_rel) == 1) delete run;
}

void CopyName(char* to, const char* from) {
  std::snprintf(to, kEngineThreadNameChars + 1, "%s", from ? from : "");
}

}  // namespace

void GSysThreadProc(void* p) {
  auto* run = static_cast<SysThreadRun*>(p);
  const bool apartment = engine_os::EnterApartment();
  int32_t result = -1;
  if (run->owner) {
    KELD_LOG(kKeldInfo, "[INFO] Thread with name:%s started \n", run->name);
    kybthread_setname(run->name);
    // Caught here so that the signal and the share drop below still happen; Join waits for that
    // signal without a limit.
    try {
      result = run->owner->SysThreadProc();
    } catch (...) {
      KELD_LOG(kKeldError, "[ERROR] Thread %s ended by an exception\n", run->name);
    }
  }
  if (apartment) engine_os::LeaveApartment();
  (void)result;
  // Once this is signalled a waiter may destroy the owner. The thread's own share keeps the record
  // alive through the call.
  run->finished.Signal();
  LetGo(run);
}

CSysThread::CSysThread() {
  std::snprintf(name_, sizeof(name_), "thread %d", g_thread_objects.fetch_add(1));
}

CSysThread::~CSysThread() {
  Stop();
  // A thread that was let go may still run in this object's memory.
  AwaitLetGo();
}

void CSysThread::SetName(const char* name) {
  ScopedLock hold(lock_);
  CopyName(name_, name);
}

int32_t CSysThread::SysThreadProc() { return function_ ? function_(argument_) : 0; }

int32_t CSysThread::Start(Function function, void* argument) {
  Stop();
  AwaitLetGo();
  // Held until run_ and handle_ are set, so a new thread that calls Stop at once waits for the
  // lock and then finds itself.
  ScopedLock hold(lock_);
  function_ = function;
  argument_ = argument;
  auto* run = new (std::nothrow) SysThreadRun;
  if (!run) return 1;
  run->owner = this;
  CopyName(run->name, name_);
  engine_os::ThreadHandle handle;
  if (!engine_os::StartThread(&GSysThreadProc, run, &handle)) {
    // No thread took its share, so a single LetGo would leave the count at 1 and the record
    // unfreed.
    delete run;
    KELD_LOG(kKeldError, "[ERROR] Thread %s could not be created\n", name_);
    return 1;
  }
  run_ = run;
  handle_ = handle;
  return 0;
}

int32_t CSysThread::Stop() {
  SysThreadRun* run = nullptr;
  engine_os::ThreadHandle handle;
  uint32_t limit = 0;
  {
    ScopedLock hold(lock_);
    run = run_;
    handle = handle_;
    limit = stopLimitMs_;
    run_ = nullptr;
    handle_ = {};
  }
  if (run) {
    if (engine_os::IsCurrentThread(handle)) {
      // A thread cannot wait for its own end; it finishes on its share of the run record.
      engine_os::DetachThread(handle);
      LetGo(run);
    } else if (run->finished.WaitMs(limit)) {
      engine_os::JoinThread(handle);
      LetGo(run);
    } else {
      KELD_LOG(kKeldWarning, "[WARNING] Thread %s still running after %u ms; let go\n", run->name,
               limit);
      engine_os::DetachThread(handle);
      // Only one thread runs on this object: an older one that was let go ends first.
      AwaitLetGo();
      ScopedLock hold(lock_);
      letGo_ = run;
    }
  }
  ScopedLock hold(lock_);
  // A Start that came in between has set run_ and its own function, which must stay.
  if (!run_) function_ = nullptr;
  return 0;
}

void CSysThread::AwaitLetGo() {
  SysThreadRun* run = nullptr;
  {
    ScopedLock hold(lock_);
    run = letGo_;
    letGo_ = nullptr;
  }
  if (!run) return;
  if (!run->finished.IsSignalled()) {
    KELD_LOG(kKeldWarning, "[WARNING] Thread %s was let go; waiting for its end\n", run->name);
    run->finished.WaitMs(kWaitForeverMs);
  }
  LetGo(run);
}

int32_t CSysThread::Join() {
  SysThreadRun* run = nullptr;
  {
    ScopedLock hold(lock_);
    if (run_ && !engine_os::IsCurrentThread(handle_)) {
      run = run_;
      // An extra share keeps the record through the unlocked wait, even when a Stop on another
      // thread drops the object's share meanwhile.
      run->shares.fetch_add(1, std::memory_order_relaxed);
    }
  }
  if (run) {
    run->finished.WaitMs(kWaitForeverMs);
    LetGo(run);
  }
  AwaitLetGo();
  return 0;
}

bool CSysThread::HasThread() {
  ScopedLock hold(lock_);
  return run_ != nullptr;
}

int32_t CSysThread::SetPriority(engine_os::ThreadPriority priority) {
  ScopedLock hold(lock_);
  if (!run_) return -1;
  return engine_os::SetThreadPriority(handle_, priority) ? 0 : -1;
}

int32_t CSysThread::SetPriorityAboveNormal() {
  return SetPriority(engine_os::ThreadPriority::kAboveNormal);
}

int32_t CSysThread::SetPriorityTimeCritical() {
  return SetPriority(engine_os::ThreadPriority::kTimeCritical);
}
