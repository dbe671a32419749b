// Whole-frame measures of little-endian 16-bit PCM for meters and statistics: the loudest
// sample's magnitude and the sum of squares. A trailing odd byte is no sample. Both work on
// blocks that the compiler keeps in vector registers and give exactly what a plain loop over
// the samples gives. Free of state; any thread may call them.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace pcm_measures_detail {

static_assert(std::endian::native == std::endian::little);
inline constexpr size_t kBlockSamples = 256;

// Calls `each(block, n)` for the samples of `pcm`, a block at a time.
template <typename Each>
void ForEachBlock(std::span<const uint8_t> pcm, Each each) {
  int16_t block[kBlockSamples];
  const size_t bytes = pcm.size() & ~size_t{1};
  for (size_t at = 0; at < bytes; at += sizeof block) {
    const size_t n = std::min(sizeof block, bytes - at) / 2;
    std::memcpy(block, pcm.data() + at, 2 * n);
    each(block, n);
  }
}

}  // namespace pcm_measures_detail

inline uint32_t Pcm16PeakMagnitude(std::span<const uint8_t> pcm) {
  // The largest and the smallest sample in 16 bits; the magnitude of the two is taken once,
  // in 32 bits, where -32768 fits.
  int16_t high = 0;
  int16_t low = 0;
  pcm_measures_detail::ForEachBlock(pcm, [&](const int16_t* block, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      high = std::max(high, block[i]);
      low = std::min(low, block[i]);
    }
  });
  return static_cast<uint32_t>(std::max<int32_t>(high, -int32_t{low}));
}

// Each square is below 2^31 and the sum of fewer than 2^22 of them below 2^53, so that the
// sum, also as a double, is the one a double accumulator gives in any order.
inline uint64_t Pcm16SumOfSquares(std::span<const uint8_t> pcm) {
  uint64_t sum = 0;
  pcm_measures_detail::ForEachBlock(pcm, [&](const int16_t* block, size_t n) {
    uint64_t part = 0;
    for (size_t i = 0; i < n; ++i) part += static_cast<uint32_t>(int32_t{block[i]} * block[i]);
    sum += part;
  });
  return sum;
}
