// Typed signals and slots.
#include "audio/graph/signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

class Listener : public SlotHolder {
 public:
  void OnLevel(int value) { seen.push_back(value); }
  void OnReady() { ++ready; }
  std::vector<int> seen;
  int ready = 0;
};

TEST(Signals, CallConnectedSlotsInOrderUntilEitherSideGoes) {
  Signal<int> level;
  Signal<> started;
  Listener a;
  {
    Listener b;
    level.Connect(&a, &Listener::OnLevel);
    level.Connect(&b, &Listener::OnLevel);
    started.Connect(&b, &Listener::OnReady);
    level.Emit(3);
    started.Emit();
    EXPECT_EQ(b.seen, std::vector<int>{3});
    EXPECT_EQ(b.ready, 1);
    EXPECT_EQ(level.ConnectionCount(), 2u);
  }
  // b disconnected itself from both signals when it went.
  EXPECT_EQ(level.ConnectionCount(), 1u);
  EXPECT_EQ(started.ConnectionCount(), 0u);
  level.Emit(4);
  EXPECT_EQ(a.seen, (std::vector<int>{3, 4}));
  level.Disconnect(&a);
  level.Emit(5);
  EXPECT_EQ(a.seen, (std::vector<int>{3, 4}));

  // A signal that goes first leaves its listeners nothing to undo.
  auto temporary = std::make_unique<Signal<int>>();
  temporary->Connect(&a, &Listener::OnLevel);
  temporary.reset();
  a.DisconnectAll();
}

class SelfRemoving : public SlotHolder {
 public:
  explicit SelfRemoving(Signal<int>* s) : signal(s) {}
  void OnLevel(int value) {
    ++calls;
    signal->Disconnect(this);
    signal->Connect(&late, &Listener::OnLevel);  // called from the next emission on
  }
  Signal<int>* signal;
  Listener late;
  int calls = 0;
};

TEST(Signals, ASlotMayDisconnectItselfAndConnectOthersDuringAnEmission) {
  Signal<int> level;
  SelfRemoving remover(&level);
  Listener after;
  level.Connect(&remover, &SelfRemoving::OnLevel);
  level.Connect(&after, &Listener::OnLevel);
  level.Emit(1);
  EXPECT_EQ(remover.calls, 1);
  EXPECT_EQ(after.seen, std::vector<int>{1});
  EXPECT_TRUE(remover.late.seen.empty());
  level.Emit(2);
  EXPECT_EQ(remover.calls, 1);
  EXPECT_EQ(remover.late.seen, std::vector<int>{2});
  EXPECT_EQ(level.ConnectionCount(), 2u);
}

class Counter : public SlotHolder {
 public:
  void Add(int v) { total.fetch_add(v, std::memory_order_relaxed); }
  std::atomic<int> total{0};
};

TEST(SignalsThreaded, NoSlotRunsAfterItsListenerIsGone) {
  Signal<int> level;
  std::atomic<bool> stop{false};
  std::thread emitter([&] {
    while (!stop.load()) level.Emit(1);
  });
  for (int i = 0; i < 2000; ++i) {
    auto c = std::make_unique<Counter>();
    level.Connect(c.get(), &Counter::Add);
  }
  stop.store(true);
  emitter.join();
  EXPECT_EQ(level.ConnectionCount(), 0u);
}

}  // namespace
