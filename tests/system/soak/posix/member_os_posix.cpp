#include <dirent.h>
#include <malloc.h>

#include <cstdlib>
#include <fstream>

#include "audio/device/device_notification.h"
#include "audio/device/posix/endpoint_events.h"
#include "system/soak/member_os.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer's allocator counts what is in use; its quarantine makes the resident size
// of a sanitized process useless for this. (GCC ships the runtime without the header.)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#define VZ_SOAK_SANITIZER_ALLOCATOR 1
#endif

namespace soak {
namespace {

uint64_t StatusValue(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::strtoull(line.c_str() + prefix.size(), nullptr, 10);
  }
  return 0;
}

uint32_t OpenFiles() {
  uint32_t count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
  }
  return count > 0 ? count - 1 : 0;  // less the folder's own descriptor
}

uint64_t InUseBytes() {
#ifdef VZ_SOAK_SANITIZER_ALLOCATOR
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

}  // namespace

const uint32_t kOpenFileSlack = 2;

ProcessFigures OwnFigures() {
  ProcessFigures f;
  f.in_use_bytes = InUseBytes();
  f.resident_bytes = StatusValue("VmRSS") * 1024;
  f.files = OpenFiles();
  f.threads = OwnThreadCount();
  return f;
}

uint32_t OwnThreadCount() { return static_cast<uint32_t>(StatusValue("Threads")); }

std::string OwnThreadNames() {
  std::string names;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      names += " " + name;
    }
    closedir(dir);
  }
  return names;
}

// Natively the library's device-change registrations hear of endpoints from whoever plays the
// system: nothing to install.
void InstallEndpoints() {}

void TellEndpoint(int32_t flow, bool usable) {
  const wchar_t* name = flow == kDataFlowCapture ? L"Scripted microphone" : L"Scripted speaker";
  DeliverEndpointEvent(usable ? EndpointEvent::kAdded : EndpointEvent::kUnusable, flow, name, name);
}

}  // namespace soak
