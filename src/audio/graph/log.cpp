/*
 * Builds one text line on the caller's stack and passes it to the installed receiver while holding
 * LogLock(). The level is checked before anything is formatted. The record points into the stack
 * buffer, so its text is valid only during the receiver call.
 */
#include "audio/graph/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/os/lock.h"

namespace {

// Indexed by the level value, so the order must match the kKeld level constants.
constexpr const char* kLevelWords[] = {"ERROR", "WARNING", "INFO", "DEBUG"};

// Never destroyed: engine threads may log while the process exits.
CKYBLock& LogLock() {
  static CKYBLock* lock = new CKYBLock;
  return *lock;
}

KeldLogReceiver g_receiver = nullptr;  // guarded by LogLock()

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The last component of a path, without the separators that may trail it.
void LastComponent(const char* path, const char** begin, int* length) {
  if (!path) {
    *begin = "";
    *length = 0;
    return;
  }
  // "src/a/b.c/" gives "b.c" with length 3, and a path of separators alone gives length 0. The
  // result is not terminated at its length, so print it with a precision.
  const char* end = path + std::strlen(path);
  while (end > path && IsSeparator(end[-1])) --end;
  const char* start = end;
  while (start > path && !IsSeparator(start[-1])) --start;
  *begin = start;
  *length = static_cast<int>(end - start);
}

}  // namespace

// Waits for a receiver call in progress on another thread, so the old receiver is no longer
// running there when this returns.
void KeldLogInstallReceiver(KeldLogReceiver receiver) {
  ScopedLock hold(LogLock());
  g_receiver = receiver;
}

int KeldLogPrint(uint32_t level, const char* file, int line, const char* function,
                 const char* format, ...) {
  if (level > kKeldInfo) return 0;
  const char* component = nullptr;
  int componentLength = 0;
  LastComponent(file, &component, &componentLength);

  char text[kKeldLineBytes];
  int prefix = std::snprintf(text, sizeof(text), "[%s] [%s] [%.*s:%d] $ ", kKeldModuleTag,
                             kLevelWords[level], componentLength, component, line);
  if (prefix < 0) prefix = 0;
  // snprintf reports the length it wanted, not what it wrote. A result of 600 is cut to 511, which
  // leaves vsnprintf one byte for the terminator and keeps prefixLength inside text.
  if (static_cast<size_t>(prefix) >= sizeof(text)) prefix = sizeof(text) - 1;
  if (format) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(text + prefix, sizeof(text) - prefix, format, args);
    va_end(args);
  }

  ScopedLock hold(LogLock());
  if (g_receiver) {
    const KeldLogLine record{level,
                             kKeldModuleTag,
                             file ? file : "",
                             line,
                             function ? function : "",
                             text,
                             static_cast<size_t>(prefix)};
    g_receiver(record);
  }
  return 0;
}
