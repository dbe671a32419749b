// Frames pushed and pulled through a graph arrive bit-exact, and a warmed-up graph allocates
// nothing. Allocations are counted by replacing the global operator new of this test program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "audio/graph/sys_thread.h"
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

// Out of line, so that the compiler does not pair an inlined new with free.
[[gnu::noinline]] void CountedFree(void* p) { std::free(p); }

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
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedFree(p); }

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

// The producer pushes on one engine thread while a renderer thread pulls; the queue's private
// pool of four buffers makes the producer wait whenever it is four frames ahead.
struct ThreadedRun {
  FrameGraph g;
  CSysThread producer, consumer;
  std::atomic<uint32_t> pushFailures{0};
  std::atomic<uint32_t> badFrames{0};
  std::atomic<uint32_t> checked{0};
  std::atomic<uint64_t> allocations{0};

  static int32_t Produce(void* p) {
    auto* run = static_cast<ThreadedRun*>(p);
    for (uint32_t i = 0; i < kFrames; ++i) {
      if (run->g.source.Push(i) != 0) run->pushFailures.fetch_add(1);
    }
    return 0;
  }
  static int32_t Consume(void* p) {
    auto* run = static_cast<ThreadedRun*>(p);
    for (uint32_t i = 0; i < kFrames; ++i) {
      if (i == kWarmUpFrames) {
        g_allocations.store(0);
        g_counting.store(true);
      }
      if (!run->g.queue.WaitForFrame(10000) || run->g.renderer.PullAndCheck(i) != 0) {
        run->badFrames.fetch_add(1);
      }
      run->checked.fetch_add(1);
    }
    g_counting.store(false);
    run->allocations.store(g_allocations.load());
    return 0;
  }
};

TEST(FrameFlowThreaded, FramesCrossFromAPushThreadToAPullThreadBitExact) {
  ThreadedRun run;
  ASSERT_EQ(run.g.Build(4), 0);
  run.producer.SetName("producer");
  run.consumer.SetName("renderer");
  ASSERT_EQ(run.consumer.Start(&ThreadedRun::Consume, &run), 0);
  ASSERT_EQ(run.producer.Start(&ThreadedRun::Produce, &run), 0);
  run.producer.Join();
  run.consumer.Join();
  run.producer.Stop();
  run.consumer.Stop();
  EXPECT_EQ(run.checked.load(), kFrames);
  EXPECT_EQ(run.pushFailures.load(), 0u);
  EXPECT_EQ(run.badFrames.load(), 0u);
  EXPECT_EQ(run.allocations.load(), 0u);
}

TEST(FrameFlow, TheCounterSeesAllocations) {
  AllocationCounter counter;
  // Through a volatile pointer, so that the optimiser cannot drop the pair of calls.
  int* volatile p = new int(3);
  delete p;
  EXPECT_EQ(counter.count(), 1u);
}

}  // namespace
