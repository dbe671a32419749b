// The idle blocks of a pool, in the order they came back: a ring of slots that any number of
// threads fill at the tail and empty at the head without a lock. Each slot carries a sequence
// number that says which lap of the ring may use it next, so a thread claims a slot with one
// compare-exchange on the head or tail and never reads a block it has not won; a block in use
// is never touched by the ring.
//
// The ring has a fixed capacity and never reports itself full: its pool sizes it for every
// block that exists and, when it makes more, links a larger ring behind this one and closes
// it. A closed ring takes no more blocks (Push fails, so the caller turns to the successor)
// and gives out those it holds until it is drained.
//
// Thread-safe, except that Close and linking a successor belong to the owning pool's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

class CRefBlk;

class BlockRing {
 public:
  static constexpr uint32_t kMinCapacity = 16;

  // A ring with room for at least `blocks` blocks, or null when memory runs out.
  static std::unique_ptr<BlockRing> Make(uint64_t blocks);
  // The slots follow the ring in the same allocation, which Make took from the plain heap.
  // Never called for a ring in place.
  static void operator delete(void* ring) { ::operator delete(ring); }
  ~BlockRing();
  BlockRing(const BlockRing&) = delete;
  BlockRing& operator=(const BlockRing&) = delete;

  // Appends a block at the tail; false, and nothing done, once the ring is closed. `publish`
  // is the order of the store that hands the block to takers: the pool asks for seq_cst
  // where a taker may be about to sleep and must either see the block or be seen.
  bool Push(CRefBlk* block, std::memory_order publish);
  // The block at the head, or null when there is none; a block that a pusher is putting in
  // at the head is waited for.
  CRefBlk* Pop();
  // After this every Push fails; blocks already in go on coming out.
  void Close();
  // Closed and every block that went in has been claimed by a taker.
  bool Drained() const;

  uint64_t capacity() const { return mask_ + 1; }
  // Blocks in the ring; exact only while no other thread uses it.
  uint64_t CountForTest() const;

 private:
  struct Slot {
    std::atomic<uint64_t> sequence;
    CRefBlk* block;  // written by the one pusher that won the slot, read by the one taker
  };

 private:
  template <uint32_t kCapacity>
  friend class BlockRingInPlace;
  explicit BlockRing(uint64_t capacity);
  Slot* slots() { return reinterpret_cast<Slot*>(this + 1); }

  static constexpr uint64_t kClosed = uint64_t{1} << 63;  // in tail_

  // Each operation reads this line and one slot's. Pools are many and each serves a few
  // blocks a frame, so what costs is lines out of the nearer caches, not the rare moment
  // when a taker and a pusher of one pool meet on the line.
  std::atomic<uint64_t> head_{0};
  std::atomic<uint64_t> tail_{0};
  const uint64_t mask_;

 public:
  // The ring that takes over when this one is closed; set before the close.
  std::atomic<BlockRing*> next{nullptr};
};

// A ring of kCapacity slots that lives inside its owner, who thus reaches it without following
// a pointer to another part of memory.
template <uint32_t kCapacity>
class BlockRingInPlace {
 public:
  BlockRingInPlace() : ring_(kCapacity) {
    static_assert((kCapacity & (kCapacity - 1)) == 0);
    static_assert(sizeof(BlockRingInPlace) == sizeof(BlockRing) + sizeof(slots_));
  }
  BlockRing* get() { return &ring_; }

 private:
  BlockRing ring_;
  // Raw storage: the ring sets the slots up, and members made after it must not.
  alignas(BlockRing::Slot) unsigned char slots_[kCapacity * sizeof(BlockRing::Slot)];
};
