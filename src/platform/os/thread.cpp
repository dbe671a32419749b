// Threads, thread-local keys and the small utilities, over the OS layer of os_api.h.
#include "platform/os/thread.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <exception>
#include <mutex>
#include <new>

#include "platform/log/kyblog.h"
#include "platform/os/event.h"
#include "platform/os/os_api.h"
#include "platform/os/thread_internal.h"
#include "platform/os/thread_keys.h"

// One record for each thread, shared by the thread and its owner: whichever lets go last frees
// it, so a stopper that gives up waiting never frees memory the thread still uses.
struct KybThread {
  std::atomic<int> shares{2};
  std::atomic<uint32_t> quit{0};
  // Set when the creation failed after the thread had started: it must not run its function.
  std::atomic<bool> abandoned{false};
  // Opened by the creator once the thread is configured; the thread waits for it first.
  KybEvent configured;
  KybEvent finished;
  KybThreadEntry entry = nullptr;
  void* argument = nullptr;
  os::ThreadHandle handle;
};

namespace {

constexpr const char* kTag = "thread";
constexpr int kErrBadArgument = 9;
constexpr int kErrNoMemory = 12;
constexpr int kErrNullArgument = 22;
constexpr uint64_t kRandMultiplier = 214013;
constexpr uint64_t kRandIncrement = 2531011;

std::atomic<int> g_live_records{0};

int Refuse(int error, const char* message) {
  kyblog(1, kTag, __LINE__, "%s", message);
  errno = error;
  return error;
}

void FreeRecord(KybThread* record) {
  os::ReleaseThread(record->handle);
  delete record;
  g_live_records.fetch_sub(1, std::memory_order_relaxed);
}

void LetGo(KybThread* record) {
  if (record->shares.fetch_sub(1, std::memory_order_acq_rel) == 1) FreeRecord(record);
}

void RunEntry(KybThread* record) {
  try {
    record->entry(record->argument);
  } catch (const std::exception& e) {
    kyblog(1, kTag, __LINE__, "thread function ended by an exception: %s", e.what());
  } catch (...) {
    kyblog(1, kTag, __LINE__, "thread function ended by an exception!");
  }
}

void ThreadEntry(void* argument) {
  auto* record = static_cast<KybThread*>(argument);
  record->configured.WaitMs(kWaitForeverMs);
  if (record->abandoned.load(std::memory_order_acquire)) {
    LetGo(record);
    return;
  }
  if (kybthread_setspecific(kKeyThreadRecord, record) == 0) {
    RunEntry(record);
    kybthread_setspecific(kKeyThreadRecord, nullptr);
  }
  record->quit.store(1, std::memory_order_release);
  record->finished.Signal();
  LetGo(record);
}

}  // namespace

int PriorityFromCode(uint32_t code) {
  if (code == kPriorityBelowNormal) return os::kThreadPriorityBelowNormal;
  if (code == kPriorityNormal) return os::kThreadPriorityNormal;
  return os::kThreadPriorityTimeCritical;
}

KybThread* kybthread_create_with(KybThreadEntry entry, void* argument, uint32_t priority_code,
                                 KybPrioritySetter set_priority) {
  if (!entry) {
    Refuse(kErrNullArgument, "thread create illegal argument!");
    return nullptr;
  }
  auto* record = new (std::nothrow) KybThread;
  if (!record) {
    Refuse(kErrNoMemory, "out of memory!");
    return nullptr;
  }
  record->entry = entry;
  record->argument = argument;
  g_live_records.fetch_add(1, std::memory_order_relaxed);
  if (!os::StartThread(ThreadEntry, record, &record->handle)) {
    FreeRecord(record);
    Refuse(kErrNoMemory, "out of memory!");
    return nullptr;
  }
  if (!set_priority(record->handle, PriorityFromCode(priority_code))) {
    // The thread runs already, waiting to be configured: it is let go without calling its
    // function and frees its own share.
    record->abandoned.store(true, std::memory_order_release);
    record->configured.Signal();
    LetGo(record);
    Refuse(kErrBadArgument, "failed to config priority for new thread!");
    return nullptr;
  }
  record->configured.Signal();
  return record;
}

KybThread* kybthread_create(KybThreadEntry entry, void* argument, uint32_t priority_code) {
  return kybthread_create_with(entry, argument, priority_code, &os::SetThreadPriority);
}

int kybthread_stop_within(KybThread* thread, uint32_t wait_ms) {
  if (!thread) return Refuse(kErrNullArgument, "thread terminate illegal argument!");
  thread->quit.store(1, std::memory_order_release);
  if (thread == kybthread_self()) {
    // A thread cannot wait for its own end: it frees the record when its function returns.
    LetGo(thread);
    return Refuse(kErrBadArgument, "thread asked to stop itself, detached!");
  }
  int result = 0;
  if (!thread->finished.WaitMs(wait_ms)) {
    // Killing a thread mid-flight would leave its locks and memory in an unknown state; it is
    // left to finish on its own share of the record.
    kyblog(1, kTag, __LINE__, "thread did not stop within %u ms, detached!", wait_ms);
    errno = kErrBadArgument;
    result = kErrBadArgument;
  }
  LetGo(thread);
  return result;
}

int kybthread_stop(KybThread* thread) { return kybthread_stop_within(thread, kThreadStopWaitMs); }

int kybthread_detach(KybThread* thread) {
  if (!thread) return Refuse(kErrNullArgument, "thread detach illegal argument!");
  thread->quit.store(1, std::memory_order_release);
  LetGo(thread);
  return 0;
}

int kybthread_live_records() { return g_live_records.load(std::memory_order_relaxed); }

bool kybthread_quit_requested(const KybThread* thread) {
  return !thread || thread->quit.load(std::memory_order_acquire) != 0;
}

KybThread* kybthread_self() {
  return static_cast<KybThread*>(kybthread_getspecific(kKeyThreadRecord));
}

void kybthread_setname(const char* name) { os::NameCurrentThread(name ? name : ""); }

int kybthread_setspecific(uint32_t key, void* value) {
  switch (ThreadKeyTable::Process().Set(key, value)) {
    case ThreadKeyTable::SetResult::kStored:
      return 0;
    case ThreadKeyTable::SetResult::kNoSlot:
      return Refuse(kErrNoMemory, "out of memory!");
    case ThreadKeyTable::SetResult::kRefused:
      break;
  }
  return 1;
}

void* kybthread_getspecific(uint32_t key) { return ThreadKeyTable::Process().Get(key); }

uint32_t kybthread_id() { return os::CurrentThreadId(); }

uint64_t CounterToMs(uint64_t counter, uint64_t frequency) {
  return counter / frequency * 1000 + (counter % frequency) * 1000 / frequency;
}

uint64_t GetTickCountMs() {
  static const uint64_t frequency = os::PerformanceFrequency();
  return CounterToMs(os::PerformanceCounter(), frequency);
}

int kyb_gettimeofday(KybTimeval* out) {
  if (!out) return 0;
  constexpr uint64_t kEpochOffsetUs = 11644473600000000ULL;  // 1601 to 1970
  const uint64_t us = os::SystemTime100ns() / 10 - kEpochOffsetUs;
  out->seconds = static_cast<uint32_t>(us / 1000000);
  out->microseconds = static_cast<uint32_t>(us % 1000000);
  return 0;
}

void kyb_sleep_ms(uint32_t ms) { os::SleepMs(ms); }

int KybRandNext(std::atomic<uint64_t>& state) {
  // The state is one atomic word, so concurrent callers each advance it once and never tear it.
  uint64_t seen = state.load(std::memory_order_relaxed);
  uint64_t next = 0;
  do {
    next = seen * kRandMultiplier + kRandIncrement;
  } while (!state.compare_exchange_weak(seen, next, std::memory_order_relaxed));
  return static_cast<int>((next >> 16) & 0x7FFF);
}

int kyb_rand() {
  static std::atomic<uint64_t> state{0};
  static std::once_flag seeded;
  std::call_once(seeded, [] {
    const uint32_t mixed = static_cast<uint32_t>(std::time(nullptr)) * os::CurrentProcessId();
    state.store(static_cast<uint64_t>(mixed) + GetTickCountMs(), std::memory_order_relaxed);
  });
  return KybRandNext(state);
}

bool kyb_u64toa(uint64_t value, char** text, uint32_t* length) {
  if (!length || !text) return false;
  constexpr size_t kDecimalCapacity = 21;
  char* block = new (std::nothrow) char[kDecimalCapacity];
  if (!block) return false;
  const int n =
      std::snprintf(block, kDecimalCapacity, "%llu", static_cast<unsigned long long>(value));
  *text = block;
  *length = static_cast<uint32_t>(n);
  return true;
}

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accumulates into *value as the caller's variable; `hex_limit` and `dec_limit` are the values
// at or above which one more digit overflows.
template <class T>
bool ParseUnsigned(const char* text, T* value, T hex_limit, T dec_limit) {
  if (!text || !value || !*text) return false;
  const char* p = text;
  while (IsBlank(*p)) ++p;
  if (*p == '+') ++p;
  bool overflow = false;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    for (int d; (d = HexDigit(*p)) >= 0; ++p) {
      const T old = *value;
      const T next = static_cast<T>(old * 16 + static_cast<T>(d));
      if (next < old || old >= hex_limit) overflow = true;
      *value = next;
    }
  } else {
    for (; *p >= '0' && *p <= '9'; ++p) {
      const T old = *value;
      const T next = static_cast<T>(old * 10 + static_cast<T>(*p - '0'));
      if (next < old || old >= dec_limit) overflow = true;
      *value = next;
    }
  }
  while (IsBlank(*p)) ++p;
  return !overflow && *p == '\0';
}

}  // namespace

bool kyb_strtoul(const char* text, uint32_t* value) {
  return ParseUnsigned<uint32_t>(text, value, 0x10000000u, 429496730u);
}

bool kyb_strtoull(const char* text, uint64_t* value) {
  return ParseUnsigned<uint64_t>(text, value, 0x1000000000000000ULL, 0x199999999999999AULL);
}
