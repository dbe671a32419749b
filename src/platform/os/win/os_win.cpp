/*
 * Implements the OS layer over Win32 and the C runtime: threads, thread-local slots, clocks, sleep
 * and thread names. StartThread passes the function and its argument in a heap block that
 * Trampoline frees, and gives the caller a handle to close with ReleaseThread. NameCurrentThread
 * raises an exception for the debugger to read.
 */
#include <process.h>
#include <windows.h>

#include <new>

#include "platform/os/os_api.h"

namespace os {

namespace {
struct Start {
  ThreadFunction function;
  void* argument;
};

unsigned __stdcall Trampoline(void* raw) {
  // Copied and freed before the call, so the block is gone however the function ends.
  Start start = *static_cast<Start*>(raw);
  delete static_cast<Start*>(raw);
  start.function(start.argument);
  return 0;
}

constexpr DWORD kSetThreadNameException = 0x406D1388;

// The debugger sees the naming exception first; once it has passed on it, this handler ends
// it so that it never reaches the thread's own frames.
LONG CALLBACK SwallowThreadName(EXCEPTION_POINTERS* info) {
  // Execution can continue because the exception is raised with flags 0, which makes it
  // continuable.
  return info->ExceptionRecord->ExceptionCode == kSetThreadNameException
             ? EXCEPTION_CONTINUE_EXECUTION
             : EXCEPTION_CONTINUE_SEARCH;
}

#pragma pack(push, 8)
struct ThreadNameInfo {
  DWORD type;
  LPCSTR name;
  DWORD thread_id;
  DWORD flags;
};
#pragma pack(pop)
}  // namespace

bool StartThread(ThreadFunction function, void* argument, ThreadHandle* out) {
  auto* start = new (std::nothrow) Start{function, argument};
  if (!start) return false;
  // Sets up the C runtime for the thread and, unlike _beginthread, leaves the handle open for the
  // caller to close.
  const uintptr_t handle = _beginthreadex(nullptr, 0, Trampoline, start, 0, nullptr);
  if (handle == 0) {
    // No thread started, so the block still belongs to this function.
    delete start;
    return false;
  }
  // The new thread may run before this store, so it must not read *out until the starter signals
  // it.
  out->value = handle;
  return true;
}

void ReleaseThread(ThreadHandle handle) {
  // Closing the handle does not end the thread.
  if (handle.value) CloseHandle(reinterpret_cast<HANDLE>(handle.value));
}

bool SetThreadPriority(ThreadHandle handle, int priority) {
  return ::SetThreadPriority(reinterpret_cast<HANDLE>(handle.value), priority) != 0;
}

int CurrentThreadPriority() { return GetThreadPriority(GetCurrentThread()); }

uint32_t CurrentThreadId() { return GetCurrentThreadId(); }
uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

bool TlsAllocate(uint32_t* slot) {
  const DWORD index = TlsAlloc();
  if (index == TLS_OUT_OF_INDEXES) return false;
  *slot = index;
  return true;
}

bool TlsSet(uint32_t slot, void* value) { return TlsSetValue(slot, value) != 0; }
void* TlsGet(uint32_t slot) { return TlsGetValue(slot); }

uint64_t PerformanceCounter() {
  LARGE_INTEGER value;
  QueryPerformanceCounter(&value);
  return static_cast<uint64_t>(value.QuadPart);
}

uint64_t PerformanceFrequency() {
  LARGE_INTEGER value;
  QueryPerformanceFrequency(&value);
  return static_cast<uint64_t>(value.QuadPart);
}

uint64_t SystemTime100ns() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

void SleepMs(uint32_t ms) { Sleep(ms); }

void LocalTime(std::time_t when, std::tm* out) { localtime_s(out, &when); }

void NameCurrentThread(const char* name) {
  if (!IsDebuggerPresent()) return;
  ThreadNameInfo info{0x1000, name, GetCurrentThreadId(), 0};
  // First in line after the debugger: no other handler should take it for a fault.
  PVOID handler = AddVectoredExceptionHandler(1, SwallowThreadName);
  if (!handler) return;  // unhandled, the exception would end the process
  // The structure travels as pointer-sized arguments: 24 / 8 = 3 in a 64-bit build, 16 / 4 = 4 in
  // a 32-bit one.
  RaiseException(kSetThreadNameException, 0, sizeof(info) / sizeof(ULONG_PTR),
                 reinterpret_cast<const ULONG_PTR*>(&info));
  RemoveVectoredExceptionHandler(handler);
}

}  // namespace os
