// The cost of taking a block from a pool and giving it back, which every node pays for each
// buffer of each frame: on one thread, with the taking and the returning split over two threads
// as between a capture and a render thread, and with several threads on one pool.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <random>
#include <thread>
#include <vector>

#include "audio/graph/block_pool.h"

namespace {

constexpr uint32_t kBlocks = 64;

AVScopePtr<CRefBlkAlloc> CommittedPool(uint32_t count, bool wait) {
  AVScopePtr<CRefBlkAlloc> alloc = NewKeldRef<CRefBlkAlloc>();
  alloc->Commit(count, wait);
  return alloc;
}

// One take and one return per iteration; range(0) is the wait flag.
void BM_PoolGetReturn(benchmark::State& state) {
  AVScopePtr<CRefBlkAlloc> alloc = CommittedPool(kBlocks, state.range(0) != 0);
  AVScopePtr<CRefBlk> block;
  for (auto _ : state) {
    alloc->GetBlk(&block);
    benchmark::DoNotOptimize(block.get());
    block.reset();
  }
}
BENCHMARK(BM_PoolGetReturn)->Arg(0)->Arg(1);

// As in a running graph, where each of many pools serves a few blocks a frame and finds its
// lines out of the nearer caches: one take and return per iteration, each on the next of
// range(0) pools.
void BM_PoolGetReturnManyPools(benchmark::State& state) {
  std::vector<AVScopePtr<CRefBlkAlloc>> pools;
  for (int64_t i = 0; i < state.range(0); ++i) pools.push_back(CommittedPool(4, false));
  // Visited out of the order they were made, so the prefetcher cannot guess the next one.
  std::shuffle(pools.begin(), pools.end(), std::mt19937(1));
  size_t next = 0;
  AVScopePtr<CRefBlk> block;
  for (auto _ : state) {
    pools[next]->GetBlk(&block);
    benchmark::DoNotOptimize(block.get());
    block.reset();
    if (++next == pools.size()) next = 0;
  }
}
BENCHMARK(BM_PoolGetReturnManyPools)->Arg(16)->Arg(16384);

// Blocks travel from the taking thread to the returning one through a single-producer,
// single-consumer ring, as buffers travel between the engine's threads.
class HandOff {
 public:
  bool Push(CRefBlk* block) {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == kSlots) return false;
    slots_[tail % kSlots] = block;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }
  CRefBlk* Pop() {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return nullptr;
    CRefBlk* block = slots_[head % kSlots];
    head_.store(head + 1, std::memory_order_release);
    return block;
  }

 private:
  static constexpr size_t kSlots = 16;
  CRefBlk* slots_[kSlots] = {};
  alignas(64) std::atomic<size_t> head_{0};
  alignas(64) std::atomic<size_t> tail_{0};
};

// The benchmark's thread takes, another thread returns; the time is per block.
void BM_PoolTakeHereReturnThere(benchmark::State& state) {
  AVScopePtr<CRefBlkAlloc> alloc = CommittedPool(kBlocks, false);
  HandOff handOff;
  std::atomic<bool> done{false};
  std::thread returner([&] {
    for (;;) {
      if (CRefBlk* block = handOff.Pop()) {
        block->Release();
      } else if (done.load(std::memory_order_acquire)) {
        break;
      }
    }
  });
  for (auto _ : state) {
    AVScopePtr<CRefBlk> block;
    alloc->GetBlk(&block);
    CRefBlk* raw = block.Detach();
    while (!handOff.Push(raw)) {
    }
  }
  done.store(true, std::memory_order_release);
  returner.join();
  state.counters["outstanding"] = alloc->pool()->OutstandingCountForTest();
}
BENCHMARK(BM_PoolTakeHereReturnThere)->UseRealTime();

// Every thread of the run takes and returns on one pool.
void BM_PoolShared(benchmark::State& state) {
  static AVScopePtr<CRefBlkAlloc> alloc;
  if (state.thread_index() == 0) alloc = CommittedPool(kBlocks, false);
  // Google Benchmark starts the threads' timed loops together, after this set-up.
  for (auto _ : state) {
    AVScopePtr<CRefBlk> block;
    alloc->GetBlk(&block);
    benchmark::DoNotOptimize(block.get());
  }
  if (state.thread_index() == 0) alloc.reset();
}
BENCHMARK(BM_PoolShared)->Threads(2)->Threads(4)->UseRealTime();

}  // namespace
