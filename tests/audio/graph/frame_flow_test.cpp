// Frames pushed and pulled through a graph arrive bit-exact, and a warmed-up graph allocates
// nothing. Allocations are counted by replacing the global operator new of this test program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "frame_graph.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_allocations{0};

void* CountedAlloc(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
  }
  return std::malloc(size ? size : 1);
}

// Counts from construction to destruction.
class AllocationCounter {
 public:
  AllocationCounter() {
    g_allocations.store(0);
    g_counting.store(true);
  }
  ~AllocationCounter() { g_counting.store(false); }
  uint64_t count() const { return g_allocations.load(); }
};
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = CountedAlloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = CountedAlloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return CountedAlloc(size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

constexpr uint32_t kFrames = 10000;
constexpr uint32_t kWarmUpFrames = 100;

TEST(FrameFlow, TenThousandFramesArriveBitExactWithoutAllocatingAfterWarmUp) {
  FrameGraph g;
  ASSERT_EQ(g.Build(), 0);
  for (uint32_t i = 0; i < kWarmUpFrames; ++i) {
    ASSERT_EQ(g.source.Push(i), 0) << i;
    ASSERT_EQ(g.renderer.PullAndCheck(i), 0) << i;
  }
  uint32_t bad = 0;
  uint64_t allocations = 0;
  {
    AllocationCounter counter;
    for (uint32_t i = kWarmUpFrames; i < kFrames; ++i) {
      if (g.source.Push(i) != 0 || g.renderer.PullAndCheck(i) != 0) ++bad;
    }
    allocations = counter.count();
  }
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(allocations, 0u);
  // Nothing is left behind: a pull now finds no input.
  EXPECT_EQ(g.renderer.PullAndCheck(kFrames), keld::kNoMoreItems);
}

TEST(FrameFlow, TheCounterSeesAllocations) {
  AllocationCounter counter;
  auto* p = new int(3);
  delete p;
  EXPECT_EQ(counter.count(), 1u);
}

}  // namespace
