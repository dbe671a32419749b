/*
 * Keeps buffer pointers in a ring where the oldest sits at head_ and the others follow it, modulo
 * capacity_. Each successful push adds a reference, which a pop hands to the caller or releases.
 * The CSafeBufQueue methods forward to a CBufQueue under a lock.
 */
#include "audio/graph/buffer_queue.h"

#include "audio/graph/result.h"

namespace {
constexpr uint32_t kInitialRingCapacity = 8;
}

CBufQueue::~CBufQueue() { Clear(); }

bool CBufQueue::Grow() {
  const uint32_t capacity = capacity_ == 0 ? kInitialRingCapacity : capacity_ * 2;
  std::unique_ptr<CDatBuf*[]> ring(new (std::nothrow) CDatBuf*[capacity]);
  if (!ring) return false;
  // Unrolls the ring so that the oldest buffer lands in slot 0: with capacity_ 8 and head_ 6,
  // slots 6, 7, 0, 1 become 0, 1, 2, 3. The references move with the pointers, so no count
  // changes.
  for (uint32_t i = 0; i < count_; ++i) ring[i] = ring_[(head_ + i) % capacity_];
  ring_ = std::move(ring);
  capacity_ = capacity;
  head_ = 0;
  return true;
}

int32_t CBufQueue::PushBack(CDatBuf* buffer) {
  if (!buffer) return -1;
  // A new queue has capacity_ 0, so this growth also keeps the modulo below from dividing by zero.
  if (count_ == capacity_ && !Grow()) return keld::kOutOfMemory;
  buffer->AddRef();
  ring_[(head_ + count_) % capacity_] = buffer;
  ++count_;
  return keld::kOk;
}

int32_t CBufQueue::PushFront(CDatBuf* buffer) {
  if (!buffer) return -1;
  if (count_ == capacity_ && !Grow()) return keld::kOutOfMemory;
  buffer->AddRef();
  // Adding capacity_ - 1 steps back one slot without going below zero: head_ 0 of 8 becomes 7.
  head_ = (head_ + capacity_ - 1) % capacity_;
  ring_[head_] = buffer;
  ++count_;
  return keld::kOk;
}

int32_t CBufQueue::PopFront(AVScopePtr<CDatBuf>* out) {
  if (count_ == 0) {
    if (out) *out = nullptr;
    return -1;
  }
  CDatBuf* buffer = ring_[head_];
  head_ = (head_ + 1) % capacity_;
  --count_;
  if (out) {
    *out = AVScopePtr<CDatBuf>::Adopt(buffer);
  } else {
    buffer->Release();
  }
  return keld::kOk;
}

void CBufQueue::Clear() {
  while (count_ > 0) PopFront(nullptr);
}

int32_t CSafeBufQueue::PushBack(CDatBuf* buffer) {
  ScopedLock hold(lock_);
  return queue_.PushBack(buffer);
}

int32_t CSafeBufQueue::PushFront(CDatBuf* buffer) {
  ScopedLock hold(lock_);
  return queue_.PushFront(buffer);
}

int32_t CSafeBufQueue::PopFront(AVScopePtr<CDatBuf>* out) {
  // The popped buffer may be released (and recycled) only after the lock is let go.
  AVScopePtr<CDatBuf> taken;
  int32_t r;
  {
    ScopedLock hold(lock_);
    r = queue_.PopFront(&taken);
  }
  if (out) *out = std::move(taken);
  return r;
}

uint32_t CSafeBufQueue::GetCount() {
  ScopedLock hold(lock_);
  return queue_.GetCount();
}

void CSafeBufQueue::Clear() {
  ScopedLock hold(lock_);
  queue_.Clear();
}
