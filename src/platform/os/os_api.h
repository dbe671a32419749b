// The thin operating-system layer under the platform library: the few primitives that differ
// between Windows (win/) and the native build (posix/). Only the platform library calls these;
// everything above uses the portable functions of thread.h, lock.h and event.h.
#pragma once

#include <cstdint>
#include <ctime>

namespace os {

using ThreadFunction = void (*)(void* argument);
struct ThreadHandle {
  uintptr_t value = 0;
};

// Starts a thread with the default stack size.
bool StartThread(ThreadFunction function, void* argument, ThreadHandle* out);
// Gives up the handle; the thread runs on to its end by itself.
void ReleaseThread(ThreadHandle handle);
// Thread priorities in the Windows numbering; natively they become nice values.
inline constexpr int kThreadPriorityBelowNormal = -1;
inline constexpr int kThreadPriorityNormal = 0;
inline constexpr int kThreadPriorityTimeCritical = 15;
// False when the system refuses. Natively a raise that needs a privilege the process lacks is
// skipped: the thread keeps the priority it inherited.
bool SetThreadPriority(ThreadHandle handle, int priority);
// The calling thread's scheduling priority in the system's own numbers, larger running first
// (for tests that check what SetThreadPriority did).
int CurrentThreadPriority();
uint32_t CurrentThreadId();
uint32_t CurrentProcessId();

bool TlsAllocate(uint32_t* slot);
bool TlsSet(uint32_t slot, void* value);
void* TlsGet(uint32_t slot);

// The high-resolution monotonic counter and its ticks per second.
uint64_t PerformanceCounter();
uint64_t PerformanceFrequency();
// Wall-clock time in 100 ns units since 1601-01-01 UTC.
uint64_t SystemTime100ns();
void SleepMs(uint32_t ms);
// The local calendar time of a time_t; thread-safe.
void LocalTime(std::time_t when, std::tm* out);

// Names the calling thread for a debugger or profiler; best effort.
void NameCurrentThread(const char* name);

}  // namespace os
