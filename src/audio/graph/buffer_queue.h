// FIFO queues of media buffers, for the nodes that decouple two threads (the network source and
// sink, the jitter buffer). Each queued buffer is held by one reference. The queue is a ring that
// grows only when it is full, so a queue in its steady state allocates nothing.
//
// CBufQueue is not synchronised: its owner serialises the calls. CSafeBufQueue runs the same
// operations under its own lock and may be used from any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/graph/data_buffer.h"
#include "platform/os/lock.h"

class CBufQueue {
 public:
  CBufQueue() = default;
  CBufQueue(const CBufQueue&) = delete;
  CBufQueue& operator=(const CBufQueue&) = delete;
  ~CBufQueue();

  // Both take a reference; -1 for a null buffer, keld::kOutOfMemory when the ring cannot grow.
  int32_t PushBack(CDatBuf* buffer);
  // At the head: a packet put back for a later retry.
  int32_t PushFront(CDatBuf* buffer);
  // 0 and the oldest buffer with its reference moved to the caller, or -1 and null.
  int32_t PopFront(AVScopePtr<CDatBuf>* out);
  uint32_t GetCount() const { return count_; }
  // Releases every queued buffer.
  void Clear();

 private:
  bool Grow();

  std::unique_ptr<CDatBuf*[]> ring_;
  uint32_t capacity_ = 0;
  uint32_t head_ = 0;
  uint32_t count_ = 0;
};

class CSafeBufQueue {
 public:
  int32_t PushBack(CDatBuf* buffer);
  int32_t PushFront(CDatBuf* buffer);
  int32_t PopFront(AVScopePtr<CDatBuf>* out);
  uint32_t GetCount();
  void Clear();

 private:
  CKYBLock lock_;
  CBufQueue queue_;
};

// The engine's other names for the same queues.
using CBufDeque = CBufQueue;
using CSafeBufDeque = CSafeBufQueue;
