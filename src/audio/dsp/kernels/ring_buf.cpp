/*
 * Keeps samples in a circular store tracked by two indices and a flag. Equal indices mean empty
 * while wrapped is 0 and full while it is 1, so every slot is usable. Writing past the end sets
 * the flag, reading past it clears it, and moving the read index back across the start sets it
 * again.
 */
#include "audio/dsp/kernels/ring_buf.h"

#include <algorithm>
#include <cstring>

#include "platform/object/object.h"

int32_t RingBuf_Create(RingBuf** out, size_t count) {
  if (!out) return -1;
  *out = nullptr;
  auto* ring = static_cast<RingBuf*>(VyraAlloc(sizeof(RingBuf)));
  if (!ring) return -1;
  ring->data = static_cast<int16_t*>(VyraAlloc(count == 0 ? 4 : count * sizeof(int16_t)));
  if (!ring->data) {
    VyraFree(ring);
    return -1;
  }
  ring->readPos = ring->writePos = 0;
  ring->elementCount = count;
  ring->elementSize = sizeof(int16_t);
  ring->wrapped = 0;
  *out = ring;
  return 0;
}

void RingBuf_Free(RingBuf* ring) {
  if (!ring) return;
  VyraFree(ring->data);
  VyraFree(ring);
}

size_t RingBuf_Available(const RingBuf* r) {
  // With 8 slots, readPos 6, writePos 3 and wrapped 1, 8 + 3 - 6 = 5 samples are waiting.
  return r->wrapped ? r->elementCount + r->writePos - r->readPos : r->writePos - r->readPos;
}

size_t RingBuf_Room(const RingBuf* r) { return r->elementCount - RingBuf_Available(r); }

size_t RingBuf_Write(RingBuf* r, const int16_t* samples, size_t count) {
  const size_t n = std::min(count, RingBuf_Room(r));
  const size_t first = std::min(n, r->elementCount - r->writePos);
  std::memcpy(r->data + r->writePos, samples, first * sizeof(int16_t));
  r->writePos += first;
  // The end becomes index 0 at once; n > 0 keeps a ring of zero elements from being marked
  // wrapped.
  if (r->writePos == r->elementCount && n > 0) {
    r->writePos = 0;
    r->wrapped = 1;
  }
  if (first < n) {
    std::memcpy(r->data, samples + first, (n - first) * sizeof(int16_t));
    r->writePos = n - first;
  }
  return n;
}

size_t RingBuf_Read(RingBuf* r, const int16_t** data, int16_t* buffer, size_t count) {
  if (!data || !buffer) return 0;
  const size_t n = std::min(count, RingBuf_Available(r));
  const size_t first = std::min(n, r->elementCount - r->readPos);
  if (first == n) {
    *data = r->data + r->readPos;
  } else {
    std::memcpy(buffer, r->data + r->readPos, first * sizeof(int16_t));
    std::memcpy(buffer + first, r->data, (n - first) * sizeof(int16_t));
    *data = buffer;
  }
  // The samples count as room from here on, so a pointer into the storage holds good only until
  // later writes reach them.
  RingBuf_MoveReadPtr(r, static_cast<int32_t>(n));
  return n;
}

int32_t RingBuf_MoveReadPtr(RingBuf* r, int32_t count) {
  const int64_t available = static_cast<int64_t>(RingBuf_Available(r));
  const int64_t room = static_cast<int64_t>(RingBuf_Room(r));
  const int64_t moved = std::clamp<int64_t>(count, -room, available);
  int64_t pos = static_cast<int64_t>(r->readPos) + moved;
  const int64_t size = static_cast<int64_t>(r->elementCount);
  if (pos >= size && size > 0) {
    pos -= size;
    r->wrapped = 0;
  } else if (pos < 0) {
    // With 8 slots, readPos 1 moved by -3 gives -2, which becomes 6.
    pos += size;
    r->wrapped = 1;
  }
  r->readPos = static_cast<size_t>(pos);
  return static_cast<int32_t>(moved);
}
