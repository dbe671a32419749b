// Remembers what the retransmission receiver requested (how often, since when, whether it
// arrived) and what arrived, for pacing and statistics. Each list keeps at most 200 entries
// before an append (the oldest leave first) and lives in fixed storage.
// Thread-safe: each list has its own lock; no operation holds two of them, so a take-out and
// append again is not atomic as a whole.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "platform/os/clock.h"
#include "platform/os/lock.h"

namespace KeldARQ {

struct ArqRequestItem {
  uint32_t sequence = 0;
  uint32_t count = 0;
  bool received = false;
  uint32_t elapsedMs = 0;  // since the first request, at most kMaxElapsedMs
  uint64_t firstRequestMs = 0;
};

struct ArqReceipt {
  uint32_t sequence = 0;
  uint32_t length = 0;
  uint64_t arrivalMs = 0;
};

// A list that drops its oldest entries while it holds more than kKeep, then appends.
template <typename T>
class ArqBoundedList {
 public:
  static constexpr size_t kKeep = 200;
  static constexpr size_t kCapacity = kKeep + 1;

  void Append(const T& item) {
    ScopedLock hold(lock_);
    while (size_ > kKeep) PopFrontLocked();
    items_[(head_ + size_) % kCapacity] = item;
    ++size_;
  }
  // Takes out the entry of `sequence` into out (when not null); false when absent.
  bool Take(uint32_t sequence, T* out) {
    ScopedLock hold(lock_);
    for (size_t i = 0; i < size_; ++i) {
      T& item = items_[(head_ + i) % kCapacity];
      if (item.sequence != sequence) continue;
      if (out != nullptr) *out = item;
      for (size_t j = i; j + 1 < size_; ++j) {
        items_[(head_ + j) % kCapacity] = items_[(head_ + j + 1) % kCapacity];
      }
      --size_;
      return true;
    }
    return false;
  }
  bool Get(uint32_t sequence, T* out) {
    ScopedLock hold(lock_);
    for (size_t i = 0; i < size_; ++i) {
      const T& item = items_[(head_ + i) % kCapacity];
      if (item.sequence == sequence) {
        if (out != nullptr) *out = item;
        return true;
      }
    }
    return false;
  }
  // Copies the entries, oldest first; the count written.
  size_t Copy(std::span<T> out) {
    ScopedLock hold(lock_);
    const size_t n = std::min(size_, out.size());
    for (size_t i = 0; i < n; ++i) out[i] = items_[(head_ + i) % kCapacity];
    return n;
  }
  size_t size() {
    ScopedLock hold(lock_);
    return size_;
  }
  void Clear() {
    ScopedLock hold(lock_);
    head_ = size_ = 0;
  }

 private:
  void PopFrontLocked() {
    head_ = (head_ + 1) % kCapacity;
    --size_;
  }
  CKYBLock lock_;
  std::array<T, kCapacity> items_{};
  size_t head_ = 0;
  size_t size_ = 0;
};

class ArqReqManager {
 public:
  static constexpr uint32_t kMaxElapsedMs = 2000;

  explicit ArqReqManager(const IClock& clock) : clock_(clock) {}

  // Records a request: a new number starts with count 1 and the time now; a known one moves
  // to the end with count + 1 (unless held) and its time since the first request.
  void ManageMultiARQList(uint32_t sequence, bool hold);
  // -1 when absent or when out is null.
  int32_t GetMultiARQItem(uint32_t sequence, ArqRequestItem* out);
  int32_t RemoveMultiARQItem(uint32_t sequence);
  int32_t CacheMultiARQList(uint32_t sequence, const ArqRequestItem* item);
  // Marks a requested number received (take out, set, append); -1 when absent.
  int32_t MarkReceived(uint32_t sequence, ArqRequestItem* out = nullptr);
  bool IsRequested(uint32_t sequence) { return requests_.Get(sequence, nullptr); }
  bool IsReceived(uint32_t sequence) { return receipts_.Get(sequence, nullptr); }
  void AppendReceipt(const ArqReceipt& r) { receipts_.Append(r); }
  void AppendUnrequested(const ArqReceipt& r) { unrequested_.Append(r); }
  size_t CopyReceipts(std::span<ArqReceipt> out) { return receipts_.Copy(out); }
  size_t CopyUnrequested(std::span<ArqReceipt> out) { return unrequested_.Copy(out); }
  size_t request_count() { return requests_.size(); }
  void Clear();

 private:
  const IClock& clock_;
  ArqBoundedList<ArqRequestItem> requests_;
  ArqBoundedList<ArqReceipt> receipts_;
  ArqBoundedList<ArqReceipt> unrequested_;
};

}  // namespace KeldARQ
