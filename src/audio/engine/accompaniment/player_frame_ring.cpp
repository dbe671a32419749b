/*
 * Keeps bytes in a fixed circular buffer that Write fills and Read drains, by all n bytes or none.
 * Equal indices can mean full or empty, so the record's empty flag tells the two apart: Write
 * clears it, and Read sets it on catching up with the writer. BufferedLocked expects its caller to
 * hold the shared lock.
 */
#include "audio/engine/accompaniment/player_frame_ring.h"

#include <algorithm>
#include <cstring>

#include "platform/object/object.h"
#include "platform/os/lock.h"

namespace {

CKYBLock& RingsLock() {
  static CKYBLock lock;
  return lock;
}

// Copies n bytes out of (or into) the ring's storage from `index` on, across its end.
void CopyOut(const RingBufferRecord* r, uint32_t index, uint8_t* out, uint32_t n) {
  // The part up to the end goes first, the rest from offset 0: with size 10, index 8 and n 5, that
  // is 2 bytes and then 3.
  const uint32_t first = std::min(n, r->size - index);
  std::memcpy(out, r->data + index, first);
  std::memcpy(out + first, r->data, n - first);
}

void CopyIn(RingBufferRecord* r, uint32_t index, const uint8_t* in, uint32_t n) {
  const uint32_t first = std::min(n, r->size - index);
  std::memcpy(r->data + index, in, first);
  std::memcpy(r->data, in + first, n - first);
}

}  // namespace

std::unique_ptr<PlayerFrameRing> PlayerFrameRing::Create(uint32_t bytes) {
  if (bytes == 0) return nullptr;
  auto* record = static_cast<RingBufferRecord*>(VyraAlloc(sizeof(RingBufferRecord)));
  if (!record) return nullptr;
  std::memset(record, 0, sizeof *record);
  record->data = static_cast<uint8_t*>(VyraAlloc(bytes));
  if (!record->data) {
    RingBuffer_Free(record);
    return nullptr;
  }
  record->size = bytes;
  record->empty = 1;
  return std::unique_ptr<PlayerFrameRing>(new PlayerFrameRing(record));
}

PlayerFrameRing::~PlayerFrameRing() {
  ScopedLock hold(RingsLock());
  RingBuffer_Free(record_);
}

uint32_t PlayerFrameRing::BufferedLocked() const {
  const RingBufferRecord* r = record_;
  if (r->writeIndex > r->readIndex) return r->writeIndex - r->readIndex;
  if (r->writeIndex < r->readIndex) return r->size - r->readIndex + r->writeIndex;
  return r->empty ? 0 : r->size;
}

uint32_t PlayerFrameRing::Buffered() const {
  ScopedLock hold(RingsLock());
  return BufferedLocked();
}

uint32_t PlayerFrameRing::Capacity() const { return record_->size; }

bool PlayerFrameRing::Write(const void* data, uint32_t n) {
  ScopedLock hold(RingsLock());
  RingBufferRecord* r = record_;
  // Checking the room first protects unread bytes and keeps n within the size, so the copy wraps
  // at most once.
  if (n == 0 || !data || r->size - BufferedLocked() < n) return false;
  CopyIn(r, r->writeIndex, static_cast<const uint8_t*>(data), n);
  r->writeIndex = (r->writeIndex + n) % r->size;
  r->empty = 0;
  return true;
}

bool PlayerFrameRing::Read(void* data, uint32_t n) {
  ScopedLock hold(RingsLock());
  RingBufferRecord* r = record_;
  if (n == 0 || !data || BufferedLocked() < n) return false;
  CopyOut(r, r->readIndex, static_cast<uint8_t*>(data), n);
  r->readIndex = (r->readIndex + n) % r->size;
  // Indices that meet after a read mean drained; after a write they mean full, which is why Write
  // only clears the flag.
  if (r->readIndex == r->writeIndex) r->empty = 1;
  return true;
}
