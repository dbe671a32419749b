/*
 * Queries the system version until one query succeeds, then answers from g_cached, holding
 * CacheLock() throughout.
 */
#include "audio/graph/os_version.h"

#include <cstdio>

#include "audio/graph/engine_os.h"
#include "audio/graph/log.h"
#include "platform/os/lock.h"

namespace {
CKYBLock& CacheLock() {
  static CKYBLock* lock = new CKYBLock;
  return *lock;
}
OSVersionInfo g_cached;  // guarded by CacheLock()
}  // namespace

int32_t GetOSVersionInfo(OSVersionInfo* out) {
  ScopedLock hold(CacheLock());
  if (!g_cached.valid) {
    engine_os::OsVersion v;
    if (!engine_os::QueryOsVersion(&v)) {
      KELD_LOG(kKeldInfo, "[ERROR] GetVersionExA Failed.\n");
      g_cached = OSVersionInfo{};
      return -1;
    }
    g_cached.valid = 1;
    // Version 6.1 with platform id 2 gives (1006 x 100 + 1) x 100 + 2 = 10060102. Minor and
    // platform id keep their own digits only below 100.
    g_cached.version = ((1 * 1000 + v.major) * 100 + v.minor) * 100 + v.platformId;
    std::snprintf(g_cached.text, sizeof(g_cached.text), "%s %u.%u.%u", v.systemName, v.major,
                  v.minor, v.build);
  }
  if (out) *out = g_cached;
  return 0;
}
