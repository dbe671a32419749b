// The engine's thread object, used by every engine thread (devices, network source and sink,
// data observer, accompaniment players, the topology's statistics). Each thread runs in its own
// single-threaded COM apartment on Windows and carries a name for debuggers.
//
// Stopping: the owner first signals its own stop condition, then calls Join, which waits for the
// thread to end without a limit, and Stop, which waits at most the stop limit and then lets the
// thread go: the handle is closed and the thread runs on by itself. A thread that was let go may
// still be using its owner, so an owner frees nothing that its thread uses before Join has
// returned; Join, Start and the destructor wait for a thread that was let go, so that only one
// thread ever runs on an object. A thread that stops itself is let go at once. Start, Stop,
// Join and the priority calls may come from any thread but the one the object runs (except
// Stop, as said); a subclass joins its thread in its own destructor, before its SysThreadProc
// is gone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/graph/engine_os.h"
#include "platform/os/lock.h"

inline constexpr uint32_t kEngineThreadStopLimitMs = 30000;
inline constexpr size_t kEngineThreadNameChars = 62;

struct SysThreadRun;

class CSysThread {
 public:
  using Function = int32_t (*)(void* argument);

  // Named "thread N" after a process-wide count of thread objects.
  CSysThread();
  virtual ~CSysThread();
  CSysThread(const CSysThread&) = delete;
  CSysThread& operator=(const CSysThread&) = delete;

  // At most kEngineThreadNameChars characters; applies to threads started afterwards.
  void SetName(const char* name);
  const char* GetName() const { return name_; }

  // Stops any running thread and waits for one that was let go, then runs SysThreadProc (by
  // default function(argument)) on a new thread. 0, or 1 when no thread could be made.
  int32_t Start(Function function = nullptr, void* argument = nullptr);
  // Waits at most the stop limit for the thread's end and lets it go past it. 0; also at once
  // when there is no thread.
  int32_t Stop();
  // Waits for the thread's end without a limit and keeps the handle; also for a thread that an
  // earlier Stop let go. 0.
  int32_t Join();
  // 0, or -1 when there is no thread or the system refuses.
  int32_t SetPriorityAboveNormal();
  int32_t SetPriorityTimeCritical();
  bool HasThread();
  // How long Stop waits before it lets the thread go.
  void SetStopLimitMs(uint32_t ms) { stopLimitMs_ = ms; }

 protected:
  // The thread's body; subclasses override it with their loop.
  virtual int32_t SysThreadProc();

 private:
  friend void GSysThreadProc(void* run);
  int32_t SetPriority(engine_os::ThreadPriority priority);
  // Waits without a limit for the thread that Stop let go, if any, and drops it.
  void AwaitLetGo();

  CKYBLock lock_;
  SysThreadRun* run_ = nullptr;
  SysThreadRun* letGo_ = nullptr;  // outlived Stop's limit; our share keeps its record
  engine_os::ThreadHandle handle_;
  Function function_ = nullptr;
  void* argument_ = nullptr;
  char name_[kEngineThreadNameChars + 1] = "";
  uint32_t stopLimitMs_ = kEngineThreadStopLimitMs;
};

// The entry of every engine thread.
void GSysThreadProc(void* run);
