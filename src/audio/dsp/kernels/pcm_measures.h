// Whole-frame measures of little-endian 16-bit PCM for meters and statistics: the loudest
// sample's magnitude and the sum of squares. A trailing odd byte is no sample. Both give
// exactly what a plain loop over the samples gives, eight samples at a time in SSE2 (which
// every x86-64 processor has). Free of state; any thread may call them.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static_assert(std::endian::native == std::endian::little);

inline uint32_t Pcm16PeakMagnitude(std::span<const uint8_t> pcm) {
  // The largest and the smallest sample in 16 bits; the magnitude of the two is taken once,
  // in 32 bits, where -32768 fits.
  const size_t count = pcm.size() / 2;
  const uint8_t* p = pcm.data();
  size_t i = 0;
  int16_t high = 0;
  int16_t low = 0;
#if defined(__SSE2__)
  if (count >= 8) {
    __m128i highs = _mm_setzero_si128();
    __m128i lows = _mm_setzero_si128();
    for (; i + 8 <= count; i += 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
      highs = _mm_max_epi16(highs, v);
      lows = _mm_min_epi16(lows, v);
    }
    int16_t h[8];
    int16_t l[8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), highs);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(l), lows);
    high = *std::max_element(h, h + 8);
    low = *std::min_element(l, l + 8);
  }
#endif
  for (; i < count; ++i) {
    int16_t v;
    std::memcpy(&v, p + 2 * i, sizeof v);
    high = std::max(high, v);
    low = std::min(low, v);
  }
  return static_cast<uint32_t>(std::max<int32_t>(high, -int32_t{low}));
}

// Every partial sum is an integer below 2^53 for frames of fewer than 2^22 samples, so that
// the sum, also as a double, is the one a double accumulator gives in any order.
inline uint64_t Pcm16SumOfSquares(std::span<const uint8_t> pcm) {
  const size_t count = pcm.size() / 2;
  const uint8_t* p = pcm.data();
  size_t i = 0;
  uint64_t sum = 0;
#if defined(__SSE2__)
  if (count >= 8) {
    // A pair's two squares make at most 2^31: read as unsigned 32 bits, each pair sum is
    // exact, also that of two -32768s. They are summed in 64-bit lanes.
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = _mm_setzero_si128();
    for (; i + 8 <= count; i += 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
      const __m128i pairs = _mm_madd_epi16(v, v);
      sums = _mm_add_epi64(sums, _mm_unpacklo_epi32(pairs, zero));
      sums = _mm_add_epi64(sums, _mm_unpackhi_epi32(pairs, zero));
    }
    uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sums);
    sum = lanes[0] + lanes[1];
  }
#endif
  for (; i < count; ++i) {
    int16_t v;
    std::memcpy(&v, p + 2 * i, sizeof v);
    sum += static_cast<uint32_t>(int32_t{v} * v);
  }
  return sum;
}
