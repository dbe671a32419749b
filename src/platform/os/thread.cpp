// Threads, thread-local keys and the small utilities, over the OS layer of os_api.h.
#include "platform/os/thread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/log/kyblog.h"
#include "platform/os/event.h"
#include "platform/os/lock.h"
#include "platform/os/os_api.h"

// One record for each thread, shared by the thread and its owner: whichever lets go last frees
// it, so a stopper that gives up waiting never frees memory the thread still uses.
struct KybThread {
  std::atomic<int> shares{2};
  std::atomic<uint32_t> quit{0};
  KybEvent finished;
  KybThreadEntry entry = nullptr;
  void* argument = nullptr;
  os::ThreadHandle handle;
};

namespace {

void LetGo(KybThread* record) {
  if (record->shares.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    os::ReleaseThread(record->handle);
    delete record;
  }
}

void ThreadEntry(void* argument) {
  auto* record = static_cast<KybThread*>(argument);
  if (kybthread_setspecific(kKeyThreadRecord, record) == 0) {
    record->entry(record->argument);
  }
  record->quit.store(1, std::memory_order_release);
  record->finished.Signal();
  LetGo(record);
}

int PriorityFromCode(uint32_t code) {
  if (code == kPriorityBelowNormal) return -1;
  if (code == kPriorityNormal) return 0;
  return 15;
}

// The process-wide table of program keys and their OS slots, kept sorted by key. It is never
// destroyed: threads may still read it while the process exits.
struct KeyEntry {
  uint32_t key;
  uint32_t slot;
};

struct KeyTable {
  CKYBLock lock;
  KeyEntry entries[kThreadKeyCapacity];
  uint32_t count = 0;

  KeyEntry* Find(uint32_t key) {
    KeyEntry* end = entries + count;
    KeyEntry* it = std::lower_bound(entries, end, key,
                                    [](const KeyEntry& e, uint32_t k) { return e.key < k; });
    return (it != end && it->key == key) ? it : nullptr;
  }
};

KeyTable& Keys() {
  // The library's own keys get their slots first, so that keys taken by others can never
  // leave a thread without its name, record or task.
  static KeyTable* table = [] {
    auto* t = new KeyTable;
    for (uint32_t key : {kKeyThreadName, kKeyThreadRecord, kKeyThreadTask}) {
      uint32_t slot = 0;
      if (os::TlsAllocate(&slot)) t->entries[t->count++] = {key, slot};
    }
    return t;
  }();
  return *table;
}

bool SlotOfKey(uint32_t key, uint32_t* slot) {
  KeyTable& t = Keys();
  ScopedLock hold(t.lock);
  if (KeyEntry* e = t.Find(key)) {
    *slot = e->slot;
    return true;
  }
  if (t.count >= kThreadKeyCapacity) return false;
  uint32_t fresh = 0;
  if (!os::TlsAllocate(&fresh)) return false;
  KeyEntry* end = t.entries + t.count;
  KeyEntry* at = std::lower_bound(t.entries, end, key,
                                  [](const KeyEntry& e, uint32_t k) { return e.key < k; });
  std::move_backward(at, end, end + 1);
  *at = {key, fresh};
  ++t.count;
  *slot = fresh;
  return true;
}

}  // namespace

KybThread* kybthread_create(KybThreadEntry entry, void* argument, uint32_t priority_code) {
  auto* record = new (std::nothrow) KybThread;
  if (!record) {
    kyblog(1, "thread", __LINE__, "out of memory!");
    errno = 12;
    return nullptr;
  }
  record->entry = entry;
  record->argument = argument;
  if (!os::StartThread(ThreadEntry, record, &record->handle)) {
    delete record;
    kyblog(1, "thread", __LINE__, "out of memory!");
    errno = 12;
    return nullptr;
  }
  // A thread that cannot get its priority still runs; a real-time priority is often refused to
  // an unprivileged process, and the thread is useful without it.
  if (!os::SetThreadPriority(record->handle, PriorityFromCode(priority_code))) {
    kyblog(2, "thread", __LINE__, "failed to config priority for new thread!");
  }
  return record;
}

int kybthread_stop_within(KybThread* thread, uint32_t wait_ms) {
  if (!thread) {
    kyblog(1, "thread", __LINE__, "thread terminate illegal argument!");
    errno = 22;
    return 22;
  }
  int result = 0;
  thread->quit.store(1, std::memory_order_release);
  if (!thread->finished.WaitMs(wait_ms)) {
    // Killing a thread mid-flight would leave its locks and memory in an unknown state; it is
    // left to finish on its own share of the record.
    kyblog(1, "thread", __LINE__, "thread did not stop within %u ms, detached!", wait_ms);
    errno = 9;
    result = 9;
  }
  LetGo(thread);
  return result;
}

int kybthread_stop(KybThread* thread) { return kybthread_stop_within(thread, kThreadStopWaitMs); }

int kybthread_detach(KybThread* thread) {
  if (!thread) {
    errno = 22;
    return 22;
  }
  thread->quit.store(1, std::memory_order_release);
  LetGo(thread);
  return 0;
}

bool kybthread_quit_requested(const KybThread* thread) {
  return !thread || thread->quit.load(std::memory_order_acquire) != 0;
}

KybThread* kybthread_self() {
  return static_cast<KybThread*>(kybthread_getspecific(kKeyThreadRecord));
}

void kybthread_setname(const char* name) { os::NameCurrentThread(name ? name : ""); }

int kybthread_setspecific(uint32_t key, void* value) {
  uint32_t slot = 0;
  if (!SlotOfKey(key, &slot)) {
    kyblog(1, "thread", __LINE__, "out of memory!");
    errno = 12;
    return 12;
  }
  return os::TlsSet(slot, value) ? 0 : 1;
}

void* kybthread_getspecific(uint32_t key) {
  KeyTable& t = Keys();
  uint32_t slot = 0;
  {
    ScopedLock hold(t.lock);
    KeyEntry* e = t.Find(key);
    if (!e) return nullptr;
    slot = e->slot;
  }
  return os::TlsGet(slot);
}

uint32_t kybthread_id() { return os::CurrentThreadId(); }

uint64_t GetTickCountMs() {
  static const uint64_t frequency = os::PerformanceFrequency();
  const uint64_t counter = os::PerformanceCounter();
  return counter / frequency * 1000 + (counter % frequency) * 1000 / frequency;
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

int kyb_rand() {
  // A linear congruential generator whose state is one atomic word, so concurrent callers each
  // advance it once and never tear it.
  static std::atomic<uint64_t> state{0};
  static std::once_flag seeded;
  std::call_once(seeded, [] {
    const uint32_t mixed = static_cast<uint32_t>(std::time(nullptr)) * os::CurrentProcessId();
    state.store(static_cast<uint64_t>(mixed) + GetTickCountMs(), std::memory_order_relaxed);
  });
  uint64_t seen = state.load(std::memory_order_relaxed);
  uint64_t next = 0;
  do {
    next = seen * 214013 + 2531011;
  } while (!state.compare_exchange_weak(seen, next, std::memory_order_relaxed));
  return static_cast<int>((next >> 16) & 0x7FFF);
}

bool kyb_u64toa(uint64_t value, char** text, uint32_t* length) {
  if (!length || !text) return false;
  constexpr size_t kDecimalCapacity = 21;
  char* block = new char[kDecimalCapacity];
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
