#include "audio/graph/ref_obj.h"

namespace {
std::atomic<int64_t> g_live_objects{0};
}

CRefObj::CRefObj() { g_live_objects.fetch_add(1, std::memory_order_relaxed); }

CRefObj::~CRefObj() { g_live_objects.fetch_sub(1, std::memory_order_relaxed); }

uint32_t CRefObj::AddRef() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t CRefObj::Release() {
  const uint32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

bool CRefObj::TryAddRef() {
  uint32_t seen = count_.load(std::memory_order_relaxed);
  while (seen != 0) {
    if (count_.compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel)) return true;
  }
  return false;
}

int64_t CRefObj::LiveCount() { return g_live_objects.load(std::memory_order_relaxed); }
