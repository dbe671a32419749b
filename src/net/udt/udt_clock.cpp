/*
 * Keeps one process-wide tick source in an atomic pointer and reads the transport's 32-bit time
 * from it.
 */
#include "net/udt/udt_clock.h"

#include <atomic>

#include "platform/os/thread.h"

namespace {
std::atomic<const ITickCount*> g_tick_source{nullptr};
}  // namespace

uint64_t UDTTickCount::GetTickCount() const { return GetTickCountMs(); }

const UDTTickCount& UDTTickCount::Instance() {
  static const UDTTickCount instance;
  return instance;
}

void UDTSetTickSource(const ITickCount* source) {
  g_tick_source.store(source, std::memory_order_release);
}

uint32_t UDTGetTickCount() {
  const ITickCount* source = g_tick_source.load(std::memory_order_acquire);
  // The cast keeps the low 32 bits, so a source at 4294967297 reads as 1.
  return source ? static_cast<uint32_t>(source->GetTickCount()) : 0;
}
