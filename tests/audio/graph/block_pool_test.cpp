// The block pool under many threads: takers and returners at once, in wait mode and growing,
// and decommitted while blocks are out. Each block records who holds it, so a block handed to
// two callers, or lost, or destroyed twice shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/graph/block_pool.h"
#include "platform/os/thread.h"

namespace {

// A block that knows whether someone holds it and what its holder wrote in it.
class TracedBlock final : public CRefBlk {
 public:
  std::atomic<int> holders{0};
  std::atomic<uint64_t> stamp{0};
};

class TracedAlloc final : public CRefBlkAlloc {
 public:
  CRefBlk* CreateBlock() override { return new (std::nothrow) TracedBlock; }
};

// Blocks on their way from takers to returners, with the stamp each taker wrote.
class HandOff {
 public:
  struct Item {
    AVScopePtr<CRefBlk> block;
    uint64_t stamp = 0;
  };
  void Put(Item item) {
    std::lock_guard<std::mutex> hold(mutex_);
    items_.push_back(std::move(item));
  }
  bool Take(Item* item) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (items_.empty()) return false;
    *item = std::move(items_.front());
    items_.pop_front();
    return true;
  }

 private:
  std::mutex mutex_;
  std::deque<Item> items_;
};

// Ends the program when a case has not finished in time: a pool that lost a wake-up or broke
// its ring leaves threads waiting for ever, which should fail here and not at the runner's
// time limit.
class Watchdog {
 public:
  explicit Watchdog(const char* what)
      : thread_([this, what] {
          std::unique_lock<std::mutex> hold(mutex_);
          if (!finished_.wait_for(hold, std::chrono::seconds(60), [this] { return done_; })) {
            std::fprintf(stderr, "%s: still running after 60 s\n", what);
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      done_ = true;
    }
    finished_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  std::thread thread_;
};

struct Traffic {
  std::atomic<int> faults{0};
  std::atomic<uint64_t> taken{0};
  std::atomic<int> takersLeft{0};
};

// Claims a block for its new holder; a block that someone else holds is a fault.
uint64_t Claim(CRefBlk* block, uint64_t stamp, Traffic* traffic) {
  auto* traced = static_cast<TracedBlock*>(block);
  if (traced->holders.fetch_add(1) != 0) traffic->faults.fetch_add(1);
  traced->stamp.store(stamp);
  return stamp;
}

// Lets a block go; a stamp that changed while it was held means someone else wrote it.
void Unclaim(CRefBlk* block, uint64_t stamp, Traffic* traffic) {
  auto* traced = static_cast<TracedBlock*>(block);
  if (traced->stamp.load() != stamp) traffic->faults.fetch_add(1);
  traced->holders.fetch_sub(1);
}

struct Load {
  const char* name;
  bool wait;
  uint32_t committed;
  int takers;
  int returners;
  uint32_t batch;  // blocks a taker holds at once; above the committed count the pool grows
};

const Load kLoads[] = {
    {"wait", true, 4, 4, 3, 1},
    // Growth beyond the first ring's room, while others take and return.
    {"growth", false, 2, 4, 3, 20},
};

// `rounds` batches per taker, or until the pool gives none. Half of the blocks go to the
// returners, the others are released by their taker.
void RunTakers(CRefBlkAllocRef* pool, const Load& load, uint64_t rounds, HandOff* handOff,
               Traffic* traffic, std::vector<std::thread>* threads) {
  traffic->takersLeft.store(load.takers);
  for (int t = 0; t < load.takers; ++t) {
    threads->emplace_back([=] {
      uint64_t stamp = static_cast<uint64_t>(t + 1) << 40;
      for (uint64_t r = 0; r < rounds; ++r) {
        std::vector<HandOff::Item> batch(load.batch);
        bool gotAll = true;
        for (auto& item : batch) {
          if (pool->GetBlk(&item.block) != CRefBlkAllocRef::kGotBlock) {
            gotAll = false;
            break;
          }
          item.stamp = Claim(item.block.get(), ++stamp, traffic);
          traffic->taken.fetch_add(1);
        }
        for (size_t i = 0; i < batch.size(); ++i) {
          if (!batch[i].block) continue;
          if (i % 2 == 0) {
            handOff->Put(std::move(batch[i]));
          } else {
            Unclaim(batch[i].block.get(), batch[i].stamp, traffic);
            batch[i].block.reset();
          }
        }
        if (!gotAll) break;
      }
      traffic->takersLeft.fetch_sub(1);
    });
  }
}

void RunReturners(const Load& load, HandOff* handOff, Traffic* traffic,
                  std::vector<std::thread>* threads) {
  for (int t = 0; t < load.returners; ++t) {
    threads->emplace_back([=] {
      HandOff::Item item;
      for (;;) {
        // Read before looking, so that what the last taker handed over is still taken.
        const bool takersDone = traffic->takersLeft.load() == 0;
        if (handOff->Take(&item)) {
          Unclaim(item.block.get(), item.stamp, traffic);
          item.block.reset();
        } else if (takersDone) {
          break;
        } else {
          std::this_thread::yield();
        }
      }
    });
  }
}

// A committed pool with takers and returners at work on it.
struct Scene {
  Scene(const Load& load, uint64_t rounds) : alloc(NewKeldRef<TracedAlloc>()) {
    alloc->Commit(load.committed, load.wait);
    pool = AVScopePtr<CRefBlkAllocRef>::Retain(alloc->pool());
    RunTakers(pool.get(), load, rounds, &handOff, &traffic, &threads);
    RunReturners(load, &handOff, &traffic, &threads);
  }
  ~Scene() { Join(); }
  void Join() {
    for (auto& t : threads) {
      if (t.joinable()) t.join();
    }
  }

  AVScopePtr<TracedAlloc> alloc;
  AVScopePtr<CRefBlkAllocRef> pool;
  HandOff handOff;
  Traffic traffic;
  std::vector<std::thread> threads;
};

TEST(BlockPoolThreaded, TakersAndReturnersNeverShareOrLoseABlock) {
  for (const Load& load : kLoads) {
    SCOPED_TRACE(load.name);
    Watchdog watchdog(load.name);
    const int64_t before = CRefObj::LiveCount();
    {
      const uint64_t rounds = 3000 / load.batch;
      Scene scene(load, rounds);
      scene.Join();
      CRefBlkAllocRef* pool = scene.pool.get();
      EXPECT_EQ(scene.traffic.faults.load(), 0);
      EXPECT_EQ(scene.traffic.taken.load(),
                static_cast<uint64_t>(load.takers) * rounds * load.batch);
      // Everything came back, and a wait-mode pool made nothing beyond its commit.
      EXPECT_EQ(pool->IdleCountForTest(), pool->OutstandingCountForTest());
      if (load.wait) {
        EXPECT_EQ(pool->OutstandingCountForTest(), load.committed);
      } else {
        EXPECT_GT(pool->OutstandingCountForTest(), 16u);
      }
      EXPECT_EQ(pool->WaiterCountForTest(), 0u);
    }
    EXPECT_EQ(CRefObj::LiveCount(), before);
  }
}

TEST(BlockPoolThreaded, DecommitWhileBlocksTravelDestroysEachBlockOnceAndWakesSleepers) {
  for (const Load& load : kLoads) {
    SCOPED_TRACE(load.name);
    Watchdog watchdog(load.name);
    const int64_t before = CRefObj::LiveCount();
    {
      Scene scene(load, UINT64_MAX);
      const uint64_t deadline = GetTickCountMs() + 10000;
      while (scene.traffic.taken.load() < 2000 && GetTickCountMs() < deadline) {
        std::this_thread::yield();
      }
      // The takers keep the pool; the allocator's last reference decommits it.
      scene.alloc.reset();
      // Every taker ends with none, also those asleep on an empty pool.
      scene.Join();
      EXPECT_GE(scene.traffic.taken.load(), 2000u);
      EXPECT_EQ(scene.traffic.faults.load(), 0);
      EXPECT_EQ(scene.pool->OutstandingCountForTest(), 0u);
      EXPECT_EQ(scene.pool->IdleCountForTest(), 0u);
      AVScopePtr<CRefBlk> none;
      EXPECT_EQ(scene.pool->GetBlk(&none), CRefBlkAllocRef::kNoBlock);
    }
    // The pool went with its last block.
    EXPECT_EQ(CRefObj::LiveCount(), before);
  }
}

// One taker and one returner on a wait-mode pool: after the committed blocks, each take gets
// the block returned longest ago, also while the taker sleeps on an empty pool.
TEST(BlockPoolThreaded, BlocksComeBackInTheOrderTheyWereReturned) {
  constexpr uint32_t kCommitted = 8;
  constexpr size_t kTakes = 20000;
  Watchdog watchdog("fifo");
  AVScopePtr<TracedAlloc> alloc = NewKeldRef<TracedAlloc>();
  alloc->Commit(kCommitted, true);
  std::vector<CRefBlk*> taken;
  std::vector<CRefBlk*> returned;
  taken.reserve(kTakes);
  returned.reserve(kTakes);
  HandOff handOff;
  std::atomic<bool> takerDone{false};
  std::thread returner([&] {
    HandOff::Item item;
    for (;;) {
      const bool done = takerDone.load();
      if (handOff.Take(&item)) {
        returned.push_back(item.block.get());
        item.block.reset();
      } else if (done) {
        break;
      } else {
        std::this_thread::yield();
      }
    }
  });
  for (size_t i = 0; i < kTakes; ++i) {
    HandOff::Item item;
    if (alloc->GetBlk(&item.block) != CRefBlkAllocRef::kGotBlock) {
      ADD_FAILURE() << "no block at take " << i;
      break;
    }
    taken.push_back(item.block.get());
    handOff.Put(std::move(item));
  }
  takerDone.store(true);
  returner.join();
  ASSERT_EQ(returned.size(), taken.size());
  size_t outOfOrder = 0;
  for (size_t i = kCommitted; i < taken.size(); ++i)
    outOfOrder += taken[i] != returned[i - kCommitted];
  EXPECT_EQ(outOfOrder, 0u);
}

// More threads than processors, each taking one block and giving it back at once, on a
// growing pool committed with a block for each: a return cut off by the scheduler between
// winning its place in the free list and filling it must not hide the idle blocks behind it,
// or the pool makes blocks that nobody needs (an allocation on an audio thread).
TEST(BlockPoolThreaded, ReturnsOnTheirWayInHideNoIdleBlock) {
  Watchdog watchdog("returns on their way in");
  const uint32_t threads = 4 * std::max(2u, std::thread::hardware_concurrency());
  AVScopePtr<TracedAlloc> alloc = NewKeldRef<TracedAlloc>();
  ASSERT_EQ(alloc->Commit(threads, false), 0);
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (uint32_t t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        AVScopePtr<CRefBlk> block;
        if (alloc->GetBlk(&block) != CRefBlkAllocRef::kGotBlock) failures.fetch_add(1);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(alloc->pool()->OutstandingCountForTest(), threads);
}

}  // namespace
