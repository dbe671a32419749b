#include "net/udt/udt_log.h"

#include <atomic>

namespace {
std::atomic<UDTLogHook> g_hook{nullptr};
}  // namespace

void UDTSetLogHook(UDTLogHook hook) { g_hook.store(hook, std::memory_order_release); }

bool UDTLogInstalled() { return g_hook.load(std::memory_order_acquire) != nullptr; }

void UDTLog(int level, const char* tag, const char* source, int line, const char* function,
            const char* format, ...) {
  const UDTLogHook hook = g_hook.load(std::memory_order_acquire);
  if (!hook) return;
  va_list args;
  va_start(args, format);
  hook(level, tag, source, line, function, format, args);
  va_end(args);
}
