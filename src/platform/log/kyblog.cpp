#include "platform/log/kyblog.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/os/os_api.h"
#include "platform/os/thread.h"

namespace {

std::atomic<KybLogHook> g_hook{nullptr};

constexpr size_t kLineCapacity = 10240;
constexpr int kLevelCount = 5;
constexpr const char* kLevelNames[kLevelCount] = {"[important   ]", "[error   ]", "[warning ]",
                                                  "[notice  ]", "[debug   ]"};

// Appends with snprintf semantics and keeps `used` within the buffer.
void Append(char* line, size_t& used, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void Append(char* line, size_t& used, const char* format, ...) {
  if (used >= kLineCapacity - 1) return;
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line + used, kLineCapacity - used, format, args);
  va_end(args);
  if (n > 0) used = std::min(kLineCapacity - 1, used + static_cast<size_t>(n));
}

}  // namespace

bool kyblog_install_hook(KybLogHook hook) {
  KybLogHook expected = nullptr;
  if (!g_hook.compare_exchange_strong(expected, hook)) {
    errno = 17;
    return false;
  }
  return true;
}

void kyblog_remove_hook() { g_hook.store(nullptr); }

void kyblog(int level, const char* tag, int line_number, const char* format, ...) {
  KybLogHook hook = g_hook.load();
  if (!hook || level < 0 || level >= kLevelCount) return;

  char line[kLineCapacity];
  size_t used = 0;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  os::LocalTime(now, &local);
  used += std::strftime(line, kLineCapacity, "[%Y-%m-%d %H:%M:%S]", &local);
  Append(line, used, "[%llu]", static_cast<unsigned long long>(GetTickCountMs()));
  Append(line, used, "%s", kLevelNames[level]);
  const char* name = static_cast<const char*>(kybthread_getspecific(kKeyThreadName));
  Append(line, used, "[%s:%u]", name ? name : "unnamed thread", kybthread_id());
  Append(line, used, "[%s:%d]: ", tag ? tag : "", line_number);
  const size_t message_offset = used;

  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line + used, kLineCapacity - used, format, args);
  va_end(args);
  if (n >= 0 && used + static_cast<size_t>(n) >= kLineCapacity) {
    // Cut: end with "..." and never leave half of a multi-byte character before it.
    size_t end = kLineCapacity - 4;
    for (int back = 0;
         back < 2 && end > message_offset && static_cast<unsigned char>(line[end - 1]) >= 0x80;
         ++back) {
      --end;
    }
    std::memcpy(line + end, "...", 4);
  }
  hook(level, tag, line_number, line, message_offset);
}
