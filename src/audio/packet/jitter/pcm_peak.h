// The loudest sample's magnitude in a frame of little-endian 16-bit PCM, for the playout
// statistics; a trailing odd byte is no sample. Free of state; any thread may call it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

inline uint32_t Pcm16PeakMagnitude(std::span<const uint8_t> pcm) {
  static_assert(std::endian::native == std::endian::little);
  // The largest and the smallest sample in 16 bits, which the compiler keeps in vector
  // registers; the magnitude of the two is taken once, in 32 bits, where -32768 fits.
  int16_t high = 0;
  int16_t low = 0;
  int16_t block[256];
  const size_t bytes = pcm.size() & ~size_t{1};
  for (size_t at = 0; at < bytes; at += sizeof block) {
    const size_t n = std::min(sizeof block, bytes - at) / 2;
    std::memcpy(block, pcm.data() + at, 2 * n);
    for (size_t i = 0; i < n; ++i) {
      high = std::max(high, block[i]);
      low = std::min(low, block[i]);
    }
  }
  return static_cast<uint32_t>(std::max<int32_t>(high, -int32_t{low}));
}
