#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/os/raise_probe.h"

// A scratch thread tries to lower its own nice value: allowed only with the privilege.
bool ProcessMayRaiseThreadPriority() {
  bool allowed = false;
  std::thread([&] {
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, tid);
    if (nice == -1 && errno != 0) return;
    allowed = setpriority(PRIO_PROCESS, tid, nice - 1) == 0;
  }).join();
  return allowed;
}
