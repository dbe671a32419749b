// The cost of the two primitives that every object of the library leans on: taking the
// recursive lock and handing references around through the smart pointer.
#include <benchmark/benchmark.h>

#include "platform/object/object.h"
#include "platform/os/lock.h"

namespace {

class Counted : public CRefCountSafe {};

void BM_ScopedLockUncontended(benchmark::State& state) {
  CKYBLock lock;
  int64_t value = 0;
  for (auto _ : state) {
    ScopedLock hold(lock);
    benchmark::DoNotOptimize(++value);
  }
}
BENCHMARK(BM_ScopedLockUncontended);

void BM_ScopedLockReentered(benchmark::State& state) {
  CKYBLock lock;
  ScopedLock outer(lock);
  for (auto _ : state) {
    ScopedLock inner(lock);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ScopedLockReentered);

// All threads of the run share one lock and one counter.
void BM_ScopedLockContended(benchmark::State& state) {
  static CKYBLock lock;
  static int64_t value = 0;
  for (auto _ : state) {
    ScopedLock hold(lock);
    benchmark::DoNotOptimize(++value);
  }
}
BENCHMARK(BM_ScopedLockContended)->Threads(2)->Threads(4)->UseRealTime();

void BM_ScopePtrCopy(benchmark::State& state) {
  AVScopePtr<Counted> original = MakeRef<Counted>();
  for (auto _ : state) {
    AVScopePtr<Counted> copy = original;
    benchmark::DoNotOptimize(copy.get());
  }
}
BENCHMARK(BM_ScopePtrCopy);

// Copies of one object made on several threads at once: the count's cache line moves.
void BM_ScopePtrCopyShared(benchmark::State& state) {
  static AVScopePtr<Counted> shared = MakeRef<Counted>();
  for (auto _ : state) {
    AVScopePtr<Counted> copy = shared;
    benchmark::DoNotOptimize(copy.get());
  }
}
BENCHMARK(BM_ScopePtrCopyShared)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
