// The block-exact resampler: 20 ms in give 20 ms out at every call, a tone keeps its pitch and
// level, what lies above the lower Nyquist frequency is filtered out, and the way the input is
// cut into calls changes nothing.
#include "audio/dsp/resample/block_resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "signal_util.h"

namespace {

double Rms(const std::vector<int16_t>& x, size_t from) {
  double e = 0;
  for (size_t i = from; i < x.size(); ++i) e += static_cast<double>(x[i]) * x[i];
  return std::sqrt(e / static_cast<double>(x.size() - from));
}

TEST(BlockResampler, TwentyMsInGiveTwentyMsOutAndKeepATone) {
  struct Case {
    int32_t in, out;
  };
  for (const Case c :
       {Case{44100, 16000}, Case{16000, 44100}, Case{48000, 16000}, Case{16000, 48000},
        Case{8000, 16000}, Case{44100, 48000}, Case{48000, 8000}}) {
    auto r = std::make_unique<BlockResampler>();
    ASSERT_EQ(BlockResampler_Init(r.get(), c.in, c.out), 0) << c.in << "->" << c.out;
    const int32_t inBlock = c.in / 50, outBlock = c.out / 50;
    const auto tone = dsp_test::Sine(1000.0, c.in, inBlock * 50, 10000.0);
    std::vector<int16_t> out;
    for (int block = 0; block < 50; ++block) {
      std::vector<int16_t> part(BlockResampler_MaxOutput(r.get(), inBlock));
      const int32_t n =
          BlockResampler_Process(r.get(), part.data(), tone.data() + block * inBlock, inBlock);
      ASSERT_EQ(n, outBlock) << c.in << "->" << c.out << " block " << block;
      out.insert(out.end(), part.begin(), part.begin() + n);
    }
    const std::vector<int16_t> settled(out.begin() + outBlock * 5, out.end());
    EXPECT_NEAR(dsp_test::EstimateFrequency(dsp_test::Channel(settled, 1, 0), c.out), 1000.0, 1.0)
        << c.in << "->" << c.out;
    EXPECT_NEAR(Rms(settled, 0), 10000.0 / std::sqrt(2.0), 10000.0 * 0.03) << c.in << "->" << c.out;
  }
}

TEST(BlockResampler, FiltersOutWhatTheLowerRateCannotCarry) {
  auto r = std::make_unique<BlockResampler>();
  ASSERT_EQ(BlockResampler_Init(r.get(), 44100, 16000), 0);
  for (const double hz : {9000.0, 12000.0, 15000.0}) {
    BlockResampler_Clear(r.get());
    const auto tone = dsp_test::Sine(hz, 44100, 8820, 10000.0);
    std::vector<int16_t> out(BlockResampler_MaxOutput(r.get(), 8820));
    out.resize(BlockResampler_Process(r.get(), out.data(), tone.data(), 8820));
    EXPECT_LT(Rms(out, 320), 10000.0 / std::sqrt(2.0) * 0.01) << hz;  // 40 dB down
  }
}

TEST(BlockResampler, HowTheInputIsCutChangesNothing) {
  const auto tone = dsp_test::Sine(440.0, 44100, 8820, 8000.0);
  auto whole = std::make_unique<BlockResampler>();
  auto chunked = std::make_unique<BlockResampler>();
  ASSERT_EQ(BlockResampler_Init(whole.get(), 44100, 16000), 0);
  ASSERT_EQ(BlockResampler_Init(chunked.get(), 44100, 16000), 0);
  std::vector<int16_t> expected(BlockResampler_MaxOutput(whole.get(), 8820));
  expected.resize(BlockResampler_Process(whole.get(), expected.data(), tone.data(), 8820));
  EXPECT_EQ(expected.size(), 3200u);
  std::vector<int16_t> got;
  for (size_t at = 0; at < tone.size();) {
    const int32_t n = std::min<int32_t>(97 + static_cast<int32_t>(at % 5), tone.size() - at);
    std::vector<int16_t> part(BlockResampler_MaxOutput(chunked.get(), n));
    const int32_t m = BlockResampler_Process(chunked.get(), part.data(), tone.data() + at, n);
    ASSERT_GE(m, 0);
    ASSERT_LE(static_cast<size_t>(m), part.size());
    got.insert(got.end(), part.begin(), part.begin() + m);
    at += n;
  }
  EXPECT_EQ(got, expected);
}

// Output t of the whole signal by the definition: the filter phase (t M mod L) summed tap by
// tap, in order, over the inputs before place t M / L (silence before the start), then
// truncated and saturated.
std::vector<int16_t> ByDefinition(const BlockResampler& r, const std::vector<int16_t>& x,
                                  size_t outputs) {
  std::vector<int16_t> y(outputs);
  for (size_t t = 0; t < outputs; ++t) {
    const int64_t place = static_cast<int64_t>(t) * r.downFactor;
    const int64_t n = place / r.upFactor;
    const float* c = r.table + (place % r.upFactor) * r.taps;
    float sum = 0.0f;
    for (int32_t k = 0; k < r.taps; ++k) {
      const int64_t i = n - (r.taps - 1) + k;
      sum += c[k] * static_cast<float>(i < 0 ? 0 : x[i]);
    }
    y[t] = sum >= 32767.0f ? 32767 : sum <= -32768.0f ? -32768 : static_cast<int16_t>(sum);
  }
  return y;
}

// The four-lane path gives the scalar sums bit for bit, for every ratio the echo module and
// the codecs use, across calls of every length and through saturation.
TEST(BlockResampler, GivesTheDefinitionBitForBit) {
  std::mt19937 rng(12);
  std::uniform_int_distribution<int> u(-32768, 32767);
  std::vector<int16_t> x(48000 / 5);
  for (size_t i = 0; i < x.size(); ++i) {
    // Noise, then full-scale square waves whose ringing overshoots the 16-bit range.
    x[i] = i < x.size() / 2 ? static_cast<int16_t>(u(rng)) : ((i / 7) % 2 ? 32767 : -32768);
  }
  for (const auto& [in, out] :
       {std::pair{48000, 16000}, std::pair{16000, 48000}, std::pair{48000, 32000},
        std::pair{32000, 48000}, std::pair{32000, 16000}, std::pair{16000, 32000},
        std::pair{44100, 16000}, std::pair{16000, 8000}, std::pair{24000, 16000},
        std::pair{8000, 48000}}) {
    SCOPED_TRACE(testing::Message() << in << "->" << out);
    auto r = std::make_unique<BlockResampler>();
    ASSERT_EQ(BlockResampler_Init(r.get(), in, out), 0);
    const std::vector<int16_t> signal(x.begin(), x.begin() + in / 5);
    std::vector<int16_t> got;
    const int32_t cuts[] = {in / 50, 1, 7, 2500, 333, in / 100};
    for (size_t at = 0, call = 0; at < signal.size(); ++call) {
      const int32_t n = std::min<int32_t>(cuts[call % 6], signal.size() - at);
      std::vector<int16_t> part(BlockResampler_MaxOutput(r.get(), n));
      const int32_t m = BlockResampler_Process(r.get(), part.data(), signal.data() + at, n);
      ASSERT_GE(m, 0);
      got.insert(got.end(), part.begin(), part.begin() + m);
      at += n;
    }
    const auto expected = ByDefinition(*r, signal, got.size());
    ASSERT_EQ(got, expected);
    EXPECT_NE(std::count(got.begin(), got.end(), int16_t{32767}), 0);
  }
}

TEST(BlockResampler, RefusesBadArguments) {
  auto r = std::make_unique<BlockResampler>();
  EXPECT_EQ(BlockResampler_Init(nullptr, 16000, 8000), -3);
  EXPECT_EQ(BlockResampler_Init(r.get(), 0, 8000), -2);
  EXPECT_EQ(BlockResampler_Init(r.get(), 16000, 200000), -2);
  EXPECT_EQ(BlockResampler_Init(r.get(), 44100, 47999), -2);  // too many phases
  int16_t in[4] = {}, out[8];
  EXPECT_EQ(BlockResampler_Process(r.get(), out, in, 4), -3);  // never set up
  ASSERT_EQ(BlockResampler_Init(r.get(), 16000, 8000), 0);
  EXPECT_EQ(BlockResampler_Process(r.get(), out, in, -1), -5);
  EXPECT_EQ(BlockResampler_Process(r.get(), nullptr, in, 4), -3);
  EXPECT_EQ(BlockResampler_Process(r.get(), out, in, 0), 0);
}

}  // namespace
