#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/os/event.h"
#include "platform/os/os_api.h"

namespace os {

namespace {
// Priorities are nice values relative to the process's own: lower runs first.
constexpr int kNiceBelowNormalStep = 5;
constexpr int kNiceTimeCriticalStep = -10;
constexpr int kNiceMin = -20;
constexpr int kNiceMax = 19;
// A started thread runs within moments; this only bounds a system in trouble.
constexpr uint32_t kThreadRunningWaitMs = 10000;

// What a handle points to: the thread and, once it runs, the kernel's id for it, through which
// its priority is set.
struct NativeThread {
  pthread_t thread{};
  ThreadFunction function = nullptr;
  void* argument = nullptr;
  std::atomic<pid_t> tid{0};
  KybEvent running;
};

void* Trampoline(void* raw) {
  auto* native = static_cast<NativeThread*>(raw);
  native->tid.store(static_cast<pid_t>(syscall(SYS_gettid)), std::memory_order_release);
  native->running.Signal();
  // The handle may be released once the function has finished: nothing here touches it after.
  native->function(native->argument);
  return nullptr;
}

int NiceStep(int priority) {
  if (priority < kThreadPriorityNormal) return kNiceBelowNormalStep;
  if (priority > kThreadPriorityNormal) return kNiceTimeCriticalStep;
  return 0;
}
}  // namespace

bool StartThread(ThreadFunction function, void* argument, ThreadHandle* out) {
  auto* native = new (std::nothrow) NativeThread;
  if (!native) return false;
  native->function = function;
  native->argument = argument;
  if (pthread_create(&native->thread, nullptr, Trampoline, native) != 0) {
    delete native;
    return false;
  }
  // Nobody joins: the thread records hand a finished thread over through their own event.
  pthread_detach(native->thread);
  out->value = reinterpret_cast<uintptr_t>(native);
  return true;
}

void ReleaseThread(ThreadHandle handle) { delete reinterpret_cast<NativeThread*>(handle.value); }

bool SetThreadPriority(ThreadHandle handle, int priority) {
  auto* native = reinterpret_cast<NativeThread*>(handle.value);
  if (!native || !native->running.WaitMs(kThreadRunningWaitMs)) return false;
  errno = 0;
  const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  if (base == -1 && errno != 0) return false;
  const int nice = std::clamp(base + NiceStep(priority), kNiceMin, kNiceMax);
  const pid_t tid = native->tid.load(std::memory_order_acquire);
  // Linux keeps a nice value for each thread, named by the thread's own id.
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0) return true;
  return errno == EACCES || errno == EPERM;
}

int CurrentThreadPriority() {
  return -getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

uint32_t CurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }
uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

bool TlsAllocate(uint32_t* slot) {
  pthread_key_t key;
  if (pthread_key_create(&key, nullptr) != 0) return false;
  *slot = static_cast<uint32_t>(key);
  return true;
}

bool TlsSet(uint32_t slot, void* value) {
  return pthread_setspecific(static_cast<pthread_key_t>(slot), value) == 0;
}

void* TlsGet(uint32_t slot) { return pthread_getspecific(static_cast<pthread_key_t>(slot)); }

uint64_t PerformanceCounter() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t PerformanceFrequency() { return 1000000000ULL; }

uint64_t SystemTime100ns() {
  constexpr uint64_t kUnixEpochIn100ns = 116444736000000000ULL;
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return kUnixEpochIn100ns + static_cast<uint64_t>(ts.tv_sec) * 10000000ULL +
         static_cast<uint64_t>(ts.tv_nsec) / 100;
}

void SleepMs(uint32_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void LocalTime(std::time_t when, std::tm* out) { localtime_r(&when, out); }

void NameCurrentThread(const char* name) {
  char shortened[16];
  std::strncpy(shortened, name, sizeof(shortened) - 1);
  shortened[sizeof(shortened) - 1] = '\0';
  pthread_setname_np(pthread_self(), shortened);
}

}  // namespace os
