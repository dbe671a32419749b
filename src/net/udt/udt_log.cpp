/*
 * Holds one process-wide hook in an atomic and passes it each log call's arguments as a va_list.
 */
#include "net/udt/udt_log.h"

#include <atomic>

namespace {
// Boxed: MinGW's va_list carries an attribute that a template argument would drop.
struct HookBox {
  UDTLogHook hook;
};
std::atomic<HookBox> g_hook{HookBox{nullptr}};
}  // namespace

void UDTSetLogHook(UDTLogHook hook) { g_hook.store(HookBox{hook}, std::memory_order_release); }

bool UDTLogInstalled() { return g_hook.load(std::memory_order_acquire).hook != nullptr; }

void UDTLog(int level, const char* tag, const char* source, int line, const char* function,
            const char* format, ...) {
  // One load serves both the test and the call, so a hook removed in between cannot become a null
  // call.
  const UDTLogHook hook = g_hook.load(std::memory_order_acquire).hook;
  if (!hook) return;
  va_list args;
  va_start(args, format);
  hook(level, tag, source, line, function, format, args);
  va_end(args);
}
