// Threads with a start-up record and a bounded stop, debugger names, program-level thread-local
// keys, and the small time, random and number helpers of the platform library.
// Free functions; failures are reported by the result and the thread error number (errno):
// 9 bad argument, missing entry or failed wait; 12 out of memory or no slot; 22 null argument.
#pragma once

#include <cstdint>

// Program keys of the thread-local table.
inline constexpr uint32_t kKeyThreadName = 0x80000000;    // the thread's name text
inline constexpr uint32_t kKeyThreadRecord = 0x80000001;  // the thread's own KybThread record
inline constexpr uint32_t kKeyThreadTask = 0x80000002;    // the task whose loop runs here
inline constexpr uint32_t kThreadKeyCapacity = 1024;
inline constexpr uint32_t kThreadStopWaitMs = 10000;

// Priority codes of kybthread_create.
inline constexpr uint32_t kPriorityBelowNormal = 0;
inline constexpr uint32_t kPriorityNormal = 1;
inline constexpr uint32_t kPriorityTimeCritical = 2;  // and any larger code

struct KybThread;  // the thread record, shared by the thread and its stopper

using KybThreadEntry = void (*)(void* argument);

// Starts `entry(argument)` on a new thread. Null on failure, with a diagnostic.
KybThread* kybthread_create(KybThreadEntry entry, void* argument, uint32_t priority_code);
// Asks the thread to quit and waits up to kThreadStopWaitMs for its function to return.
// 0 when it returned; on time-out the thread is left running on its own record (it can no
// longer be killed safely) and the answer is 9. 22 for a null record. The record is given up
// in every case except 22.
int kybthread_stop(KybThread* thread);
// Gives the record up from the thread itself (which cannot wait for its own end): the thread
// frees the record when its function returns. 22 for a null record.
int kybthread_detach(KybThread* thread);
// The stop with a chosen wait; kybthread_stop waits kThreadStopWaitMs.
int kybthread_stop_within(KybThread* thread, uint32_t wait_ms);
// True once the thread has been asked to quit (read by the thread itself through its record).
bool kybthread_quit_requested(const KybThread* thread);
// The record of the calling thread, when it was started by kybthread_create.
KybThread* kybthread_self();

// Names the calling thread for a debugger.
void kybthread_setname(const char* name);
// 0, 12 when no slot can be had, 1 when the OS refuses.
int kybthread_setspecific(uint32_t key, void* value);
void* kybthread_getspecific(uint32_t key);

// The id of the calling thread as the OS numbers it.
uint32_t kybthread_id();

struct KybTimeval {
  uint32_t seconds;
  uint32_t microseconds;
};

// Monotonic milliseconds.
uint64_t GetTickCountMs();
// Wall-clock time since 1970-01-01 UTC. A null argument does nothing; answers 0.
int kyb_gettimeofday(KybTimeval* out);
// Sleeps the calling thread.
void kyb_sleep_ms(uint32_t ms);
// 0..32767.
int kyb_rand();
// Decimal text of value in a new 21-byte block that the caller frees with delete[].
bool kyb_u64toa(uint64_t value, char** text, uint32_t* length);
bool kyb_strtoul(const char* text, uint32_t* value);
bool kyb_strtoull(const char* text, uint64_t* value);
