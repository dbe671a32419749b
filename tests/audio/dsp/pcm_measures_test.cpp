/*
 * Checks Pcm16PeakMagnitude and Pcm16SumOfSquares, which take 16-bit samples as little-endian
 * bytes, against fixed answers and against plain loops over the same bytes. Bytes turns sample
 * values into that layout, and the Plain functions read it back one pair at a time. The random
 * frames come from a fixed seed, so a failure repeats.
 */
#include "audio/dsp/kernels/pcm_measures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> out;
  for (int16_t v : samples) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
  }
  return out;
}

// The sample-by-sample forms that the block-wise ones replaced.
uint32_t PlainPeak(const std::vector<uint8_t>& out) {
  uint32_t peak = 0;
  // Comparing i + 1 with the size, not i with size() - 1, keeps an empty vector from wrapping
  // round and leaves out an odd last byte.
  for (size_t i = 0; i + 1 < out.size(); i += 2) {
    // Widened before abs, so that -32768 gives 32768, which int16_t cannot hold.
    const int32_t s = static_cast<int16_t>(out[i] | (out[i + 1] << 8));
    peak = std::max<uint32_t>(peak, static_cast<uint32_t>(std::abs(s)));
  }
  return peak;
}
double PlainSumOfSquares(const std::vector<uint8_t>& out) {
  double sum = 0;
  for (size_t i = 0; i + 1 < out.size(); i += 2) {
    const auto s = static_cast<int16_t>(out[i] | (out[i + 1] << 8));
    sum += static_cast<double>(s) * s;
  }
  return sum;
}

TEST(PcmMeasures, PeakAtTheEdgesOfTheSampleRange) {
  struct Case {
    std::vector<int16_t> samples;
    uint32_t peak;
  };
  const Case cases[] = {
      {{}, 0},         {{0, 0, 0}, 0},    {{-32768}, 32768}, {{32767, -32767}, 32767},
      {{5, -6, 4}, 6}, {{-1, -2, -3}, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(Pcm16PeakMagnitude(Bytes(c.samples)), c.peak);
  // An odd trailing byte is no sample.
  std::vector<uint8_t> odd = Bytes({100});
  odd.push_back(0x80);
  EXPECT_EQ(Pcm16PeakMagnitude(odd), 100u);
}

TEST(PcmMeasures, SumOfSquaresOfFullScaleFramesIsExact) {
  // 5760 samples (60 ms of 48 kHz stereo) of -32768: 6 * 2^39, past what 32 bits hold.
  const std::vector<uint8_t> loud = Bytes(std::vector<int16_t>(5760, -32768));
  EXPECT_EQ(Pcm16SumOfSquares(loud), 5760ull << 30);
  // Each square is 2^30 and the sum 45 * 2^37, below 2^53, so a double holds it exactly.
  EXPECT_EQ(static_cast<double>(Pcm16SumOfSquares(loud)), PlainSumOfSquares(loud));
  EXPECT_EQ(Pcm16SumOfSquares(Bytes({3, -4})), 25u);
  EXPECT_EQ(Pcm16SumOfSquares({}), 0u);
}

TEST(PcmMeasures, MatchTheSampleBySampleFormsOnFramesOfEveryLength) {
  std::mt19937 rng(5);
  for (size_t bytes : {1u, 2u, 31u, 510u, 512u, 514u, 640u, 1920u, 3841u}) {
    for (int round = 0; round < 20; ++round) {
      std::vector<uint8_t> pcm(bytes);
      // The range doubles from 1 (silence) to 32768 over 16 rounds, then starts again.
      const int scale = 1 << (round % 16);
      for (size_t i = 0; i + 1 < bytes; i += 2) {
        const auto v = static_cast<int16_t>(static_cast<int32_t>(rng() % 65536) % scale -
                                            (round % 3 == 0 ? scale / 2 : 0));
        pcm[i] = static_cast<uint8_t>(v);
        pcm[i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
      }
      // Both sides must ignore this byte; at length 1 it is the whole input and both results are
      // zero.
      if (bytes % 2) pcm.back() = 0xFF;
      ASSERT_EQ(Pcm16PeakMagnitude(pcm), PlainPeak(pcm)) << bytes << " bytes, round " << round;
      ASSERT_EQ(static_cast<double>(Pcm16SumOfSquares(pcm)), PlainSumOfSquares(pcm))
          << bytes << " bytes, round " << round;
    }
  }
}

}  // namespace
