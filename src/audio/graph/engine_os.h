// The few operating-system services of the engine runtime that differ between Windows (win/)
// and the native build (posix/): engine threads with their COM apartment and priority, the
// version of the system, and the desktop folder and files of the debug dumps. Only the engine
// runtime (sys_thread, os_version, dump) calls these. Paths are UTF-8.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace engine_os {

struct ThreadHandle {
  uintptr_t value = 0;
};
using ThreadEntry = void (*)(void* argument);

// Starts entry(argument) on a new thread; false when no thread could be made.
bool StartThread(ThreadEntry entry, void* argument, ThreadHandle* out);
// Waits for the thread to end and frees the handle.
void JoinThread(ThreadHandle handle);
// Frees the handle; the thread runs on to its end by itself.
void DetachThread(ThreadHandle handle);
bool IsCurrentThread(ThreadHandle handle);

enum class ThreadPriority { kAboveNormal, kTimeCritical };
// False when the system refuses; the thread runs on at its old priority.
bool SetThreadPriority(ThreadHandle handle, ThreadPriority priority);

// Puts the calling thread into a single-threaded COM apartment; true when LeaveApartment must
// follow. Nothing to do natively.
bool EnterApartment();
void LeaveApartment();

struct OsVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  uint32_t platformId = 0;
  const char* systemName = "";  // "Microsoft Windows"
};
bool QueryOsVersion(OsVersion* out);

// '\\' on Windows, '/' natively.
char PathSeparator();
// The user's desktop folder, without a trailing separator.
bool DesktopFolder(std::string* out);
enum class PathKind { kNone, kDirectory, kOther };
PathKind QueryPath(const char* path);
bool MakeDirectory(const char* path);
std::FILE* OpenFile(const char* path, const char* mode);
// The local time of day.
void LocalTimeOfDay(int* hour, int* minute, int* second);

}  // namespace engine_os
