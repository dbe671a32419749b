// The frame rings between a player's decoding thread and its two observer callbacks: whole
// 20 ms frames go in and come out, or nothing does. Every ring of every player shares one
// process-wide lock, so any thread may call any ring.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/dsp/kernels/alloc_helpers.h"

class PlayerFrameRing {
 public:
  // A ring of `bytes` bytes, empty; null when memory runs out.
  static std::unique_ptr<PlayerFrameRing> Create(uint32_t bytes);
  ~PlayerFrameRing();
  PlayerFrameRing(const PlayerFrameRing&) = delete;
  PlayerFrameRing& operator=(const PlayerFrameRing&) = delete;

  // Writes all n bytes when there is room for them; false (nothing written) otherwise.
  bool Write(const void* data, uint32_t n);
  // Reads n bytes (at least 1) when that many are buffered; false (nothing read) otherwise.
  bool Read(void* data, uint32_t n);
  uint32_t Buffered() const;
  uint32_t Capacity() const;

 private:
  explicit PlayerFrameRing(RingBufferRecord* record) : record_(record) {}
  uint32_t BufferedLocked() const;

  RingBufferRecord* record_;  // freed with RingBuffer_Free
};
