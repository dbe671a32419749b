// Pools of reusable engine objects. A pool (CRefBlkAllocRef) keeps idle blocks in a FIFO and
// hands them out again, so that a running graph allocates nothing: its allocator (CRefBlkAlloc)
// commits a number of blocks up front, and a block whose last reference goes returns to the
// pool instead of being destroyed. A pool in wait mode never grows: a caller that finds it
// empty sleeps until a block comes back, which paces a producer to its consumer.
//
// Taking and returning a block are the audio threads' business and take no lock: the idle
// blocks wait in a BlockRing. The pool's lock serves the rare roads only: making blocks,
// sleeping on an empty pool and waking, and decommitting.
//
// The pool lives as long as its allocator or any of its blocks. Every operation of the pool is
// thread-safe; GetBlk never waits while holding the pool's lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "audio/graph/block_ring.h"
#include "audio/graph/ref_obj.h"
#include "platform/os/lock.h"

class CRefBlkAllocRef;

// A pooled object. When its count reaches 0 it is recycled and goes back to its pool, or is
// destroyed when it has none.
class CRefBlk : public CRefObj {
 public:
  uint32_t Release() override;

 protected:
  ~CRefBlk() override;
  // Runs when the last reference goes, before the block returns to its pool.
  virtual void Recycle() {}

 private:
  friend class CRefBlkAllocRef;
  CRefBlkAllocRef* pool_ = nullptr;  // counted; dropped only when the block is destroyed
};

// Makes the blocks of a pool; implemented by the owning allocator.
class CRefBlkAllocCB {
 public:
  // A new block with count 0, or null.
  virtual CRefBlk* CreateBlock() = 0;

 protected:
  ~CRefBlkAllocCB() = default;
};

// Aligned so that what taking and returning read of it, the ends of its first ring included,
// shares one cache line.
class alignas(64) CRefBlkAllocRef final : public CRefObj {
 public:
  static constexpr int32_t kGotBlock = 0;
  static constexpr int32_t kNoBlock = 1;

  CRefBlkAllocRef();

  // Sets the number of blocks that exist for the pool and makes them; with `wait` set an empty
  // pool makes GetBlk sleep instead of creating another block.
  int32_t Commit(uint32_t count, bool wait);
  // kGotBlock and a block holding one reference for the caller, or kNoBlock and null.
  int32_t GetBlk(AVScopePtr<CRefBlk>* out);
  // The way back of a block whose count reached 0 (from CRefBlk::Release). Keeps the pool
  // alive for as long as it uses it: the caller need not.
  void ReturnBlk(CRefBlk* block);
  // Destroys the idle blocks and makes every later GetBlk fail; blocks still in use are
  // destroyed when they come back. Sleeping callers wake and get none.
  int32_t Decommit();
  void SetCallback(CRefBlkAllocCB* callback);

  uint32_t IdleCountForTest();
  uint32_t OutstandingCountForTest();
  uint32_t WaiterCountForTest();

 private:
  ~CRefBlkAllocRef() override;
  void Bind(CRefBlk* block);
  // A reference for this pool's own use while it is known to be alive.
  AVScopePtr<CRefBlkAllocRef> Hold();
  static int32_t Hand(CRefBlk* block, AVScopePtr<CRefBlk>* out);
  // The oldest idle block, or null; no lock.
  CRefBlk* TakeIdle();
  // Under lock_: makes sure the ring that returns go to has room for `blocks` blocks, by
  // linking a larger one behind it. False when memory runs out.
  bool EnsureRoom(uint64_t blocks);
  // Under lock_: makes one block on demand, or null.
  CRefBlk* Grow();
  // Under lock_, once decommitted: destroys every idle block, also those still being put in.
  void DestroyIdle();
  void DestroyBlock(CRefBlk* block);
  void ReturnToClosedRing(CRefBlk* block);
  void WakeWaiters();

  // The semaphore on which callers of an empty wait-mode pool sleep.
  struct Semaphore {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t count = 0;
    void Release(uint32_t n);
    void Acquire();
  };

  // What taking and returning read come first, beside the pool's count, then the ends of the
  // first ring.
  // The rings, oldest first: blocks are taken from takeRing_ until it is drained and go back
  // to putRing_, the newest. The first lives in the pool and is the only one of a pool that
  // never outgrows it; the others are linked from it and live as long as the pool, as a
  // thread may still be looking at one that the others have left.
  std::atomic<BlockRing*> takeRing_{nullptr};
  std::atomic<BlockRing*> putRing_{nullptr};
  std::atomic<bool> wait_{false};
  std::atomic<bool> decommitted_{false};
  // Callers that found a wait-mode pool empty and sleep or are about to; changed under lock_,
  // read by returners without it.
  std::atomic<uint32_t> waiters_{0};
  BlockRingInPlace<BlockRing::kMinCapacity> firstRing_;
  CKYBLock lock_;
  Semaphore wake_;
  // Under lock_.
  CRefBlkAllocCB* callback_ = nullptr;
  uint32_t outstanding_ = 0;
  uint64_t made_ = 0;  // blocks made for the pool: all exist until it is decommitted
};

// An allocator: owns a pool and makes its blocks. The last reference decommits the pool.
class CRefBlkAlloc : public CRefObj, public CRefBlkAllocCB {
 public:
  CRefBlkAlloc();
  uint32_t Release() override;
  // Forwards to the pool; -1 without one. Allocators of sized blocks refuse it (-1).
  virtual int32_t Commit(uint32_t count, bool wait);
  CRefBlk* CreateBlock() override;
  int32_t GetBlk(AVScopePtr<CRefBlk>* out);
  CRefBlkAllocRef* pool() const { return pool_.get(); }

 protected:
  ~CRefBlkAlloc() override;
  AVScopePtr<CRefBlkAllocRef> pool_;
};
