// A ring of 16-bit samples: the far-end buffer of the echo canceller. Reads that lie in one
// piece hand out a pointer into the storage; reads across the end are copied.
// Not thread-safe: its owner serialises all calls.
#pragma once

#include <cstddef>
#include <cstdint>

struct RingBuf {
  size_t readPos;
  size_t writePos;
  size_t elementCount;
  size_t elementSize;  // always 2
  int32_t wrapped;     // 1: the write position has wrapped past the end, the read one not yet
  int16_t* data;
};

// 0, or -1 when the ring cannot be allocated (nothing left allocated).
int32_t RingBuf_Create(RingBuf** ring, size_t elementCount);
void RingBuf_Free(RingBuf* ring);
size_t RingBuf_Available(const RingBuf* ring);
size_t RingBuf_Room(const RingBuf* ring);
// Writes as many of the samples as fit; returns their number.
size_t RingBuf_Write(RingBuf* ring, const int16_t* samples, size_t count);
// Reads up to count samples: *data points into the storage (one piece) or to `buffer` (two
// pieces copied). Returns the number read; 0 without a buffer or data pointer.
size_t RingBuf_Read(RingBuf* ring, const int16_t** data, int16_t* buffer, size_t count);
// Moves the read position by count (negative: back), clamped to [-room, available]; returns
// the distance moved.
int32_t RingBuf_MoveReadPtr(RingBuf* ring, int32_t count);
