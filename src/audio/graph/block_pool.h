// Pools of reusable engine objects. A pool (CRefBlkAllocRef) keeps idle blocks in a FIFO free
// list and hands them out again, so that a running graph allocates nothing: its allocator
// (CRefBlkAlloc) commits a number of blocks up front, and a block whose last reference goes
// returns to the pool instead of being destroyed. A pool in wait mode never grows: a caller that
// finds it empty sleeps until a block comes back, which paces a producer to its consumer.
//
// The pool lives as long as its allocator or any of its blocks. Every operation of the pool is
// thread-safe; GetBlk never waits while holding the pool's lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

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
  CRefBlk* next_ = nullptr;          // links of the pool's free list
  CRefBlk* previous_ = nullptr;
};

// Makes the blocks of a pool; implemented by the owning allocator.
class CRefBlkAllocCB {
 public:
  // A new block with count 0, or null.
  virtual CRefBlk* CreateBlock() = 0;

 protected:
  ~CRefBlkAllocCB() = default;
};

class CRefBlkAllocRef final : public CRefObj {
 public:
  static constexpr int32_t kGotBlock = 0;
  static constexpr int32_t kNoBlock = 1;

  CRefBlkAllocRef() = default;

  // Sets the number of blocks that exist for the pool and makes them; with `wait` set an empty
  // pool makes GetBlk sleep instead of creating another block.
  int32_t Commit(uint32_t count, bool wait);
  // kGotBlock and a block holding one reference for the caller, or kNoBlock and null.
  int32_t GetBlk(AVScopePtr<CRefBlk>* out);
  // The way back of a block whose count reached 0 (from CRefBlk::Release).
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
  void Append(CRefBlk* block);
  CRefBlk* TakeHead();
  void DestroyBlock(CRefBlk* block);
  void WakeWaiters();

  // The semaphore on which callers of an empty wait-mode pool sleep.
  struct Semaphore {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t count = 0;
    void Release(uint32_t n);
    void Acquire();
  };

  CKYBLock lock_;
  Semaphore wake_;
  uint32_t waiters_ = 0;
  CRefBlk* head_ = nullptr;
  CRefBlk* tail_ = nullptr;
  uint32_t idle_ = 0;
  CRefBlkAllocCB* callback_ = nullptr;
  bool wait_ = false;
  bool decommitted_ = false;
  uint32_t outstanding_ = 0;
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
