// The bytes of media buffers: a pooled block of fixed capacity, and the allocator that commits
// a number of equal blocks for one link of the graph. Buffers share blocks by reference instead
// of copying bytes. The block's bytes are written by one producer before it passes them on.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/graph/block_pool.h"

class CDatBlk final : public CRefBlk {
 public:
  // A block of `size` bytes (at least 4 are allocated; the capacity stays `size`). -1 when it
  // cannot be allocated, keld::kNullPointer for a null out.
  static int32_t Create(AVScopePtr<CDatBlk>* out, uint32_t size);
  // A block with count 0, for pools; null when it cannot be allocated.
  static CDatBlk* NewForPool(uint32_t size);

  uint32_t capacity() const { return capacity_; }
  uint8_t* data() { return data_.get(); }
  const uint8_t* data() const { return data_.get(); }

 private:
  CDatBlk() = default;
  ~CDatBlk() override = default;

  uint32_t capacity_ = 0;
  std::unique_ptr<uint8_t[]> data_;
};

// Blocks of one size for one link. Committed with its size; the plain Commit is refused.
class CDatBlkAlloc final : public CRefBlkAlloc {
 public:
  int32_t Commit(uint32_t count, bool wait) override { return -1; }
  int32_t Commit(uint32_t size, uint32_t count, bool wait);
  CRefBlk* CreateBlock() override;
  // A block holding one reference, or null (CRefBlkAllocRef::kNoBlock).
  int32_t GetBlock(AVScopePtr<CDatBlk>* out);
  uint32_t blockSize() const { return blockSize_.load(std::memory_order_relaxed); }

 private:
  ~CDatBlkAlloc() override = default;
  // Read by the pool under its lock, written before a commit.
  std::atomic<uint32_t> blockSize_{0};
};
