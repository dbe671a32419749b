// The block-exact resampler: 20 ms in give 20 ms out at every call, a tone keeps its pitch and
// level, what lies above the lower Nyquist frequency is filtered out, and the way the input is
// cut into calls changes nothing.
#include "audio/dsp/resample/block_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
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
