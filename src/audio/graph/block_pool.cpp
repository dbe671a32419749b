#include "audio/graph/block_pool.h"

#include <thread>

uint32_t CRefBlk::Release() {
  const uint32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left != 0) return left;
  Recycle();
  if (pool_) {
    pool_->ReturnBlk(this);
  } else {
    delete this;
  }
  return 0;
}

CRefBlk::~CRefBlk() {
  if (pool_) pool_->Release();
}

void CRefBlkAllocRef::Semaphore::Release(uint32_t n) {
  {
    std::lock_guard<std::mutex> hold(mutex);
    count += n;
  }
  changed.notify_all();
}

void CRefBlkAllocRef::Semaphore::Acquire() {
  std::unique_lock<std::mutex> hold(mutex);
  changed.wait(hold, [this] { return count > 0; });
  --count;
}

// Every block, idle or not, holds a reference on its pool, so none is left here; the rings
// that the pool made are linked from its first.
CRefBlkAllocRef::~CRefBlkAllocRef() {
  std::unique_ptr<BlockRing> ring(firstRing_.get()->next.load(std::memory_order_relaxed));
  while (ring) ring.reset(ring->next.load(std::memory_order_relaxed));
}

CRefBlkAllocRef::CRefBlkAllocRef() {
  takeRing_.store(firstRing_.get(), std::memory_order_relaxed);
  putRing_.store(firstRing_.get(), std::memory_order_relaxed);
}

void CRefBlkAllocRef::SetCallback(CRefBlkAllocCB* callback) {
  ScopedLock hold(lock_);
  callback_ = callback;
}

void CRefBlkAllocRef::Bind(CRefBlk* block) {
  AddRef();
  block->pool_ = this;
  ++made_;
}

AVScopePtr<CRefBlkAllocRef> CRefBlkAllocRef::Hold() {
  AddRef();
  return AVScopePtr<CRefBlkAllocRef>::Adopt(this);
}

int32_t CRefBlkAllocRef::Hand(CRefBlk* block, AVScopePtr<CRefBlk>* out) {
  block->AddRef();
  *out = AVScopePtr<CRefBlk>::Adopt(block);
  return kGotBlock;
}

CRefBlk* CRefBlkAllocRef::TakeIdle() {
  BlockRing* ring = takeRing_.load(std::memory_order_acquire);
  while (ring) {
    if (CRefBlk* block = ring->Pop()) return block;
    if (!ring->Drained()) return nullptr;
    // Everything older is out: move on to the ring that took over (linked before the close).
    BlockRing* next = ring->next.load(std::memory_order_acquire);
    if (takeRing_.compare_exchange_strong(ring, next, std::memory_order_acq_rel)) ring = next;
  }
  return nullptr;
}

bool CRefBlkAllocRef::EnsureRoom(uint64_t blocks) {
  BlockRing* current = putRing_.load(std::memory_order_relaxed);
  if (current->capacity() >= blocks) return true;
  // Twice the room, so that a pool growing one block at a time seldom changes rings.
  std::unique_ptr<BlockRing> made = BlockRing::Make(2 * blocks);
  if (!made) return false;
  BlockRing* fresh = made.release();
  // A returner that finds the old ring closed takes the lock and so sees the new one; a taker
  // that finds it drained follows the link.
  current->next.store(fresh, std::memory_order_release);
  putRing_.store(fresh, std::memory_order_release);
  current->Close();
  return true;
}

CRefBlk* CRefBlkAllocRef::Grow() {
  if (!callback_ || !EnsureRoom(made_ + 1)) return nullptr;
  CRefBlk* block = callback_->CreateBlock();
  if (!block) return nullptr;
  Bind(block);
  ++outstanding_;
  return block;
}

void CRefBlkAllocRef::DestroyBlock(CRefBlk* block) {
  --outstanding_;
  // The block drops its reference on this pool; the caller keeps another one.
  delete block;
}

void CRefBlkAllocRef::DestroyIdle() {
  // Every ring is closed now, so each one ends drained once the returns already under way
  // into it have landed; those take a few instructions.
  for (BlockRing* ring = takeRing_.load(std::memory_order_acquire); ring;
       ring = ring->next.load(std::memory_order_acquire)) {
    for (;;) {
      if (CRefBlk* block = ring->Pop()) {
        DestroyBlock(block);
      } else if (ring->Drained()) {
        break;
      } else {
        std::this_thread::yield();
      }
    }
  }
}

void CRefBlkAllocRef::WakeWaiters() {
  if (const uint32_t n = waiters_.exchange(0, std::memory_order_seq_cst)) wake_.Release(n);
}

int32_t CRefBlkAllocRef::Commit(uint32_t count, bool wait) {
  ScopedLock hold(lock_);
  outstanding_ = count;
  wait_.store(wait, std::memory_order_release);
  if (!callback_ || count < 1) return 0;
  const bool room = EnsureRoom(made_ + count);
  BlockRing* ring = putRing_.load(std::memory_order_relaxed);
  for (uint32_t i = 0; i < count; ++i) {
    CRefBlk* block = room ? callback_->CreateBlock() : nullptr;
    if (!block) {
      --outstanding_;
      continue;
    }
    Bind(block);
    ring->Push(block, std::memory_order_seq_cst);
  }
  return 0;
}

int32_t CRefBlkAllocRef::GetBlk(AVScopePtr<CRefBlk>* out) {
  if (!out) return kNoBlock;
  for (;;) {
    if (decommitted_.load(std::memory_order_acquire)) break;
    if (CRefBlk* block = TakeIdle()) return Hand(block, out);
    bool mustWait = false;
    {
      ScopedLock hold(lock_);
      if (decommitted_.load(std::memory_order_relaxed)) break;
      if (wait_.load(std::memory_order_relaxed)) {
        // Announce, then look again: a returner that pushed before seeing this count left
        // its block where this look finds it.
        waiters_.fetch_add(1, std::memory_order_seq_cst);
        if (CRefBlk* block = TakeIdle()) {
          waiters_.fetch_sub(1, std::memory_order_relaxed);
          return Hand(block, out);
        }
        mustWait = true;
      } else if (CRefBlk* block = TakeIdle()) {
        return Hand(block, out);
      } else if (CRefBlk* made = Grow()) {
        return Hand(made, out);
      }
    }
    if (!mustWait) break;
    wake_.Acquire();
  }
  *out = nullptr;
  return kNoBlock;
}

void CRefBlkAllocRef::ReturnBlk(CRefBlk* block) {
  // The block's own reference keeps this pool alive until the block is in the ring, where
  // another thread may take it and, once decommitted, destroy it. A return that needs the
  // pool after that holds a reference of its own.
  BlockRing* ring = putRing_.load(std::memory_order_acquire);
  // A pool taken out of wait mode by a later Commit may still have sleepers from before, and a
  // return wakes them as it does in wait mode. Looked at before the push, as the pool may be
  // gone after it: no caller starts to sleep once the flag is clear, and reading the flag
  // shows the sleepers that came before the Commit that cleared it.
  if (!wait_.load(std::memory_order_acquire) && waiters_.load(std::memory_order_relaxed) == 0) {
    if (ring->Push(block, std::memory_order_release)) return;
  } else {
    // A sleeper announces itself and then looks at the ring; this puts the block in with
    // seq_cst and then looks for sleepers, so one of the two sees the other.
    AVScopePtr<CRefBlkAllocRef> keep = Hold();
    if (ring->Push(block, std::memory_order_seq_cst)) {
      if (waiters_.load(std::memory_order_seq_cst) != 0) {
        ScopedLock hold(lock_);
        WakeWaiters();
      }
      return;
    }
  }
  ReturnToClosedRing(block);
}

void CRefBlkAllocRef::ReturnToClosedRing(CRefBlk* block) {
  // Destroying the block may drop the pool's last reference but this one.
  AVScopePtr<CRefBlkAllocRef> keep = Hold();
  ScopedLock hold(lock_);
  if (decommitted_.load(std::memory_order_relaxed)) {
    DestroyBlock(block);
  } else {
    // Replaced by a larger ring, which is open: rings close under the lock.
    putRing_.load(std::memory_order_relaxed)->Push(block, std::memory_order_seq_cst);
  }
  WakeWaiters();
}

int32_t CRefBlkAllocRef::Decommit() {
  ScopedLock hold(lock_);
  decommitted_.store(true, std::memory_order_release);
  callback_ = nullptr;
  // From here every return takes the lock and destroys its block.
  if (BlockRing* ring = putRing_.load(std::memory_order_relaxed)) ring->Close();
  DestroyIdle();
  // Sleepers would otherwise wait for a block that may never come back.
  WakeWaiters();
  return 0;
}

uint32_t CRefBlkAllocRef::IdleCountForTest() {
  ScopedLock hold(lock_);
  uint64_t idle = 0;
  for (BlockRing* ring = takeRing_.load(std::memory_order_acquire); ring;
       ring = ring->next.load(std::memory_order_acquire)) {
    idle += ring->CountForTest();
  }
  return static_cast<uint32_t>(idle);
}

uint32_t CRefBlkAllocRef::OutstandingCountForTest() {
  ScopedLock hold(lock_);
  return outstanding_;
}

uint32_t CRefBlkAllocRef::WaiterCountForTest() { return waiters_.load(std::memory_order_relaxed); }

CRefBlkAlloc::CRefBlkAlloc() {
  pool_ = NewKeldRef<CRefBlkAllocRef>();
  if (pool_) pool_->SetCallback(this);
}

CRefBlkAlloc::~CRefBlkAlloc() = default;

uint32_t CRefBlkAlloc::Release() {
  const uint32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    // Decommit while this object is still whole: the pool calls CreateBlock of the most
    // derived allocator until its callback is cleared.
    if (pool_) pool_->Decommit();
    delete this;
  }
  return left;
}

int32_t CRefBlkAlloc::Commit(uint32_t count, bool wait) {
  if (!pool_) return -1;
  return pool_->Commit(count, wait);
}

CRefBlk* CRefBlkAlloc::CreateBlock() { return new (std::nothrow) CRefBlk; }

int32_t CRefBlkAlloc::GetBlk(AVScopePtr<CRefBlk>* out) {
  if (!pool_) {
    if (out) *out = nullptr;
    return CRefBlkAllocRef::kNoBlock;
  }
  return pool_->GetBlk(out);
}
