#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform/os/os_api.h"

namespace os {

namespace {
struct Start {
  ThreadFunction function;
  void* argument;
};

void* Trampoline(void* raw) {
  Start start = *static_cast<Start*>(raw);
  delete static_cast<Start*>(raw);
  start.function(start.argument);
  return nullptr;
}
}  // namespace

bool StartThread(ThreadFunction function, void* argument, ThreadHandle* out) {
  auto* start = new Start{function, argument};
  pthread_t thread;
  if (pthread_create(&thread, nullptr, Trampoline, start) != 0) {
    delete start;
    return false;
  }
  out->value = static_cast<uintptr_t>(thread);
  return true;
}

void ReleaseThread(ThreadHandle handle) {
  if (handle.value) pthread_detach(static_cast<pthread_t>(handle.value));
}

bool SetThreadPriority(ThreadHandle handle, int priority) {
  // Natively only the real-time class differs from the default; an unprivileged process is
  // refused it, which the caller reports and survives.
  if (priority <= 0) return true;
  sched_param param{};
  param.sched_priority = sched_get_priority_max(SCHED_FIFO);
  return pthread_setschedparam(static_cast<pthread_t>(handle.value), SCHED_FIFO, &param) == 0;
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
  while (nanosleep(&ts, &ts) != 0) {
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
