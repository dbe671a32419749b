// The engine runtime's system services for the native build.
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "audio/graph/engine_os.h"

namespace engine_os {
namespace {

struct Start {
  ThreadEntry entry;
  void* argument;
};

void* Trampoline(void* p) {
  Start start = *static_cast<Start*>(p);
  delete static_cast<Start*>(p);
  start.entry(start.argument);
  return nullptr;
}

pthread_t ToPthread(ThreadHandle h) { return static_cast<pthread_t>(h.value); }

// Kept for the life of the process: the kernel's text does not change.
utsname& SystemName() {
  static utsname name = [] {
    utsname n{};
    uname(&n);
    return n;
  }();
  return name;
}

}  // namespace

bool StartThread(ThreadEntry entry, void* argument, ThreadHandle* out) {
  auto* start = new (std::nothrow) Start{entry, argument};
  if (!start) return false;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, &Trampoline, start) != 0) {
    delete start;
    return false;
  }
  out->value = static_cast<uintptr_t>(thread);
  return true;
}

void JoinThread(ThreadHandle handle) { pthread_join(ToPthread(handle), nullptr); }

void DetachThread(ThreadHandle handle) { pthread_detach(ToPthread(handle)); }

bool IsCurrentThread(ThreadHandle handle) {
  return pthread_equal(pthread_self(), ToPthread(handle)) != 0;
}

bool SetThreadPriority(ThreadHandle handle, ThreadPriority priority) {
  // Round-robin real-time scheduling, which an unprivileged process is usually refused.
  const int low = sched_get_priority_min(SCHED_RR);
  const int high = sched_get_priority_max(SCHED_RR);
  sched_param param{};
  param.sched_priority = priority == ThreadPriority::kTimeCritical ? high : low;
  return pthread_setschedparam(ToPthread(handle), SCHED_RR, &param) == 0;
}

bool EnterApartment() { return false; }
void LeaveApartment() {}

bool QueryOsVersion(OsVersion* out) {
  const utsname& n = SystemName();
  unsigned major = 0, minor = 0, build = 0;
  if (std::sscanf(n.release, "%u.%u.%u", &major, &minor, &build) < 1) return false;
  out->major = major;
  out->minor = minor;
  out->build = build;
  out->platformId = 0;
  out->systemName = n.sysname;
  return true;
}

char PathSeparator() { return '/'; }

bool DesktopFolder(std::string* out) {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return false;
  *out = home;
  while (out->size() > 1 && out->back() == '/') out->pop_back();
  *out += "/Desktop";
  return true;
}

PathKind QueryPath(const char* path) {
  struct stat info;
  if (stat(path, &info) != 0) return PathKind::kNone;
  return S_ISDIR(info.st_mode) ? PathKind::kDirectory : PathKind::kOther;
}

bool MakeDirectory(const char* path) { return mkdir(path, 0755) == 0; }

std::FILE* OpenFile(const char* path, const char* mode) { return std::fopen(path, mode); }

void LocalTimeOfDay(int* hour, int* minute, int* second) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  *hour = local.tm_hour;
  *minute = local.tm_min;
  *second = local.tm_sec;
}

}  // namespace engine_os
