#include "audio/graph/block_pool.h"

uint32_t CRefBlk::Release() {
  const uint32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left != 0) return left;
  Recycle();
  if (pool_) {
    // The block's own reference may be the pool's last once the block is destroyed in there.
    AVScopePtr<CRefBlkAllocRef> keep = AVScopePtr<CRefBlkAllocRef>::Retain(pool_);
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

// Every block, idle or not, holds a reference on its pool, so none is left here.
CRefBlkAllocRef::~CRefBlkAllocRef() = default;

void CRefBlkAllocRef::SetCallback(CRefBlkAllocCB* callback) {
  ScopedLock hold(lock_);
  callback_ = callback;
}

void CRefBlkAllocRef::Bind(CRefBlk* block) {
  AddRef();
  block->pool_ = this;
}

void CRefBlkAllocRef::Append(CRefBlk* block) {
  block->next_ = nullptr;
  block->previous_ = tail_;
  if (tail_) {
    tail_->next_ = block;
  } else {
    head_ = block;
  }
  tail_ = block;
  ++idle_;
}

CRefBlk* CRefBlkAllocRef::TakeHead() {
  CRefBlk* block = head_;
  if (!block) return nullptr;
  head_ = block->next_;
  if (head_) {
    head_->previous_ = nullptr;
  } else {
    tail_ = nullptr;
  }
  block->next_ = nullptr;
  --idle_;
  return block;
}

void CRefBlkAllocRef::DestroyBlock(CRefBlk* block) {
  --outstanding_;
  // The block drops its reference on this pool; the caller keeps another one.
  delete block;
}

void CRefBlkAllocRef::WakeWaiters() {
  if (waiters_ > 0) {
    wake_.Release(waiters_);
    waiters_ = 0;
  }
}

int32_t CRefBlkAllocRef::Commit(uint32_t count, bool wait) {
  ScopedLock hold(lock_);
  outstanding_ = count;
  wait_ = wait;
  if (callback_ && count >= 1) {
    for (uint32_t i = 0; i < count; ++i) {
      CRefBlk* block = callback_->CreateBlock();
      if (!block) {
        --outstanding_;
        continue;
      }
      Bind(block);
      Append(block);
    }
  }
  return 0;
}

int32_t CRefBlkAllocRef::GetBlk(AVScopePtr<CRefBlk>* out) {
  if (!out) return kNoBlock;
  for (;;) {
    bool must_wait = false;
    {
      ScopedLock hold(lock_);
      if (decommitted_) {
        // none
      } else if (CRefBlk* block = TakeHead()) {
        block->AddRef();
        *out = AVScopePtr<CRefBlk>::Adopt(block);
        return kGotBlock;
      } else if (wait_) {
        ++waiters_;
        must_wait = true;
      } else if (callback_) {
        if (CRefBlk* block = callback_->CreateBlock()) {
          Bind(block);
          ++outstanding_;
          block->AddRef();
          *out = AVScopePtr<CRefBlk>::Adopt(block);
          return kGotBlock;
        }
      }
    }
    if (!must_wait) break;
    wake_.Acquire();
  }
  *out = nullptr;
  return kNoBlock;
}

void CRefBlkAllocRef::ReturnBlk(CRefBlk* block) {
  ScopedLock hold(lock_);
  if (!decommitted_) {
    Append(block);
  } else {
    DestroyBlock(block);
  }
  WakeWaiters();
}

int32_t CRefBlkAllocRef::Decommit() {
  ScopedLock hold(lock_);
  decommitted_ = true;
  callback_ = nullptr;
  while (CRefBlk* block = TakeHead()) DestroyBlock(block);
  // Sleepers would otherwise wait for a block that may never come back.
  WakeWaiters();
  return 0;
}

uint32_t CRefBlkAllocRef::IdleCountForTest() {
  ScopedLock hold(lock_);
  return idle_;
}

uint32_t CRefBlkAllocRef::OutstandingCountForTest() {
  ScopedLock hold(lock_);
  return outstanding_;
}

uint32_t CRefBlkAllocRef::WaiterCountForTest() {
  ScopedLock hold(lock_);
  return waiters_;
}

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
