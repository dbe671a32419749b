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

constexpr char kCutMark[] = "...";
constexpr size_t kCutMarkChars = sizeof(kCutMark) - 1;

// Where a cut before `end` lands so that no UTF-8 character is split: before the lead byte of a
// character whose bytes do not all lie before `end`.
size_t CharBoundaryAtOrBefore(const char* text, size_t floor, size_t end) {
  size_t lead = end;
  int continuation = 0;
  while (lead > floor && continuation < 3 &&
         (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) {
    --lead;
    ++continuation;
  }
  if (lead == floor) return end;
  const auto first = static_cast<unsigned char>(text[lead - 1]);
  const int length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
  if (length == 1 || length == continuation + 1) return end;
  return lead - 1;
}

// A message that did not fit ends with the cut mark at the end of the line.
void MarkCut(char* line, size_t message_offset) {
  const size_t end = kLineCapacity - 1 - kCutMarkChars;
  if (message_offset > end) return;  // no room left for a message
  std::memcpy(line + CharBoundaryAtOrBefore(line, message_offset, end), kCutMark, sizeof(kCutMark));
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

KybLogHook kyblog_swap_hook(KybLogHook hook) { return g_hook.exchange(hook); }

void kyblog(int level, const char* tag, int line_number, const char* format, ...) {
  KybLogHook hook = g_hook.load();
  if (!hook || level < 0 || level >= kLevelCount) return;
  // Callers set the thread error number before they log; it must survive the formatting.
  const int saved_errno = errno;
  if (!tag) tag = "";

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
  Append(line, used, "[%s:%d]: ", tag, line_number);
  const size_t message_offset = used;

  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line + used, kLineCapacity - used, format, args);
  va_end(args);
  if (n >= 0 && used + static_cast<size_t>(n) >= kLineCapacity) MarkCut(line, message_offset);
  hook(level, tag, line_number, line, message_offset);
  errno = saved_errno;
}
