#include "audio/graph/block_ring.h"

#include <bit>
#include <new>
#include <thread>

std::unique_ptr<BlockRing> BlockRing::Make(uint64_t blocks) {
  const uint64_t capacity = std::bit_ceil(blocks > kMinCapacity ? blocks : uint64_t{kMinCapacity});
  void* memory = ::operator new(sizeof(BlockRing) + capacity * sizeof(Slot), std::nothrow);
  if (!memory) return nullptr;
  return std::unique_ptr<BlockRing>(new (memory) BlockRing(capacity));
}

// A slot's sequence starts at its index: the pusher of position p waits for sequence p, leaves
// p + 1 for the taker, who leaves p + capacity for the pusher of the next lap.
BlockRing::BlockRing(uint64_t capacity) : mask_(capacity - 1) {
  static_assert(sizeof(BlockRing) % alignof(Slot) == 0);
  Slot* slot = slots();
  for (uint64_t i = 0; i < capacity; ++i) new (&slot[i]) Slot{{i}, nullptr};
}

BlockRing::~BlockRing() = default;

bool BlockRing::Push(CRefBlk* block, std::memory_order publish) {
  uint64_t position = tail_.load(std::memory_order_relaxed);
  for (;;) {
    if (position & kClosed) return false;
    Slot& slot = slots()[position & mask_];
    const uint64_t sequence = slot.sequence.load(std::memory_order_acquire);
    const auto lag = static_cast<int64_t>(sequence - position);
    if (lag == 0) {
      if (tail_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
        slot.block = block;
        slot.sequence.store(position + 1, publish);
        return true;
      }
      // The failed exchange loaded the tail that beat us.
    } else {
      // Ahead: another pusher took this position. Behind: the taker of this slot's previous
      // lap has won it and not yet let it go; the ring has room for every block, so that is
      // a matter of a few instructions, or of that thread being descheduled.
      if (lag < 0) std::this_thread::yield();
      position = tail_.load(std::memory_order_relaxed);
    }
  }
}

CRefBlk* BlockRing::Pop() {
  uint64_t position = head_.load(std::memory_order_relaxed);
  for (;;) {
    Slot& slot = slots()[position & mask_];
    // seq_cst: a taker about to sleep reads this after announcing itself (see the pool).
    const uint64_t sequence = slot.sequence.load(std::memory_order_seq_cst);
    const auto lag = static_cast<int64_t>(sequence - (position + 1));
    if (lag == 0) {
      if (head_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
        CRefBlk* block = slot.block;
        slot.sequence.store(position + mask_ + 1, std::memory_order_release);
        return block;
      }
    } else if (lag < 0) {
      // Nothing published at the head: the ring is empty, or a pusher has won this slot and
      // not yet filled it. That pusher is waited for, as the holder of a lock would be, so
      // the blocks that came back after it are not hidden: a growing pool would otherwise
      // make a block it does not need, and a waiting one sleep with blocks idle.
      const uint64_t tail = tail_.load(std::memory_order_acquire) & ~kClosed;
      if (static_cast<int64_t>(tail - position) <= 0) return nullptr;
      std::this_thread::yield();
      position = head_.load(std::memory_order_relaxed);
    } else {
      position = head_.load(std::memory_order_relaxed);
    }
  }
}

void BlockRing::Close() { tail_.fetch_or(kClosed, std::memory_order_acq_rel); }

bool BlockRing::Drained() const {
  const uint64_t tail = tail_.load(std::memory_order_acquire);
  return (tail & kClosed) && head_.load(std::memory_order_acquire) == (tail & ~kClosed);
}

uint64_t BlockRing::CountForTest() const {
  return (tail_.load(std::memory_order_acquire) & ~kClosed) - head_.load(std::memory_order_acquire);
}
