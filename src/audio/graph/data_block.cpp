/*
 * Allocates zero-filled blocks, with count 0 for a pool or with one reference for a direct caller,
 * and lets an allocator turn its committed size into blocks through CreateBlock.
 */
#include "audio/graph/data_block.h"

#include "audio/graph/result.h"

namespace {
// Even an empty block has a few bytes, so that its data pointer is always usable.
constexpr uint32_t kMinimumStorageBytes = 4;
}  // namespace

CDatBlk* CDatBlk::NewForPool(uint32_t size) {
  auto* block = new (std::nothrow) CDatBlk;
  if (!block) return nullptr;
  block->data_.reset(new (std::nothrow)
                         uint8_t[size < kMinimumStorageBytes ? kMinimumStorageBytes : size]());
  if (!block->data_) {
    delete block;
    return nullptr;
  }
  // Keeps the size asked for, not the bytes allocated: size 2 gets 4 bytes and capacity_ 2.
  block->capacity_ = size;
  return block;
}

int32_t CDatBlk::Create(AVScopePtr<CDatBlk>* out, uint32_t size) {
  if (!out) return keld::kNullPointer;
  CDatBlk* block = NewForPool(size);
  if (!block) {
    *out = nullptr;
    return keld::kGenericError;
  }
  block->AddRef();
  *out = AVScopePtr<CDatBlk>::Adopt(block);
  return keld::kOk;
}

int32_t CDatBlkAlloc::Commit(uint32_t size, uint32_t count, bool wait) {
  if (!pool_) return -1;
  // Stored before the pool's commit, because CreateBlock reads the size when the pool makes
  // blocks.
  blockSize_.store(size, std::memory_order_relaxed);
  return pool_->Commit(count, wait);
}

CRefBlk* CDatBlkAlloc::CreateBlock() { return CDatBlk::NewForPool(blockSize()); }

int32_t CDatBlkAlloc::GetBlock(AVScopePtr<CDatBlk>* out) {
  AVScopePtr<CRefBlk> block;
  // The downcast below holds because CreateBlock makes nothing but CDatBlk.
  const int32_t r = GetBlk(&block);
  *out = AVScopePtr<CDatBlk>::Adopt(static_cast<CDatBlk*>(block.Detach()));
  return r;
}
