/*
 * Runs the integer resampler over many rate pairs and block sizes, and compares its fixed-point
 * kernels with a plain convolution written here. The process call takes its two counts as in-out
 * values: samples offered and room on entry, samples consumed and written on return. Filter state
 * lives in the resampler between calls, so each stream gets its own instance. Rate pairs without a
 * kernel path go through speexdsp, where the checks allow for a few held samples.
 */
#include "audio/dsp/resample/int_resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "audio/dsp/resample/fir_design.h"
#include "signal_util.h"

namespace {

using dsp_test::Channel;
using dsp_test::Sine;

// The pair test walks this list against itself, skipping equal rates: 14 * 13 = 182 conversions.
constexpr uint32_t kRates[] = {8000,  9600,  12000, 16000, 24000, 22050,  32000,
                               44100, 48000, 64000, 88200, 96000, 176400, 192000};

struct ResamplerDeleter {
  // unique_ptr skips its deleter for a null pointer, so the -1 that Destroy returns for null never
  // arises here.
  void operator()(IntResampler* r) const { IntResampler_Destroy(r); }
};
using ResamplerPtr = std::unique_ptr<IntResampler, ResamplerDeleter>;

// Runs the whole input through in blocks of the given sizes with ample room.
std::vector<int16_t> Resample(IntResampler* r, const std::vector<int16_t>& in, uint32_t inRate,
                              uint32_t outRate, const std::vector<uint32_t>& blocks) {
  // The block list is reused cyclically and the last block is cut to what is left. It must not be
  // empty or hold a zero, or the loop would divide by zero or stop advancing.
  std::vector<int16_t> out;
  size_t pos = 0, b = 0;
  while (pos < in.size()) {
    const uint32_t n = std::min<uint32_t>(blocks[b++ % blocks.size()], in.size() - pos);
    // The steepest ratio used is 192000 / 8000 = 24 outputs per input, so 30 per input plus 64 is
    // never the limit.
    std::vector<int16_t> buf(static_cast<size_t>(n) * 30 + 64);
    uint32_t inCount = n, outCount = buf.size();
    EXPECT_EQ(
        IntResampler_Process(r, in.data() + pos, inRate, &inCount, buf.data(), outRate, &outCount),
        0);
    // With ample room the whole block must be taken. The loop advances by n, so a partial take
    // would lose samples.
    EXPECT_EQ(inCount, n);
    out.insert(out.end(), buf.begin(), buf.begin() + outCount);
    pos += n;
  }
  return out;
}

// Every rate pair: the output count follows the ratio, a tone keeps its pitch and level.
TEST(IntResamplerTest, EveryRatePairKeepsCountPitchAndLevel) {
  for (uint32_t inRate : kRates) {
    for (uint32_t outRate : kRates) {
      if (inRate == outRate) continue;
      SCOPED_TRACE(testing::Message() << inRate << " -> " << outRate);
      ResamplerPtr r(IntResampler_Create());
      ASSERT_NE(r, nullptr);
      const double tone = std::min(inRate, outRate) * 0.1;
      const size_t samples = inRate / 4;  // 250 ms
      const auto in = Sine(tone, inRate, samples, 10000.0);
      const auto out = Resample(r.get(), in, inRate, outRate, {inRate / 50});
      // For 44100 to 48000, 11025 inputs should give 12000 outputs, with a tolerance of 2 + 24
      // samples.
      const double expected = static_cast<double>(samples) * outRate / inRate;
      EXPECT_NEAR(static_cast<double>(out.size()), expected, 2 + expected * 0.002);
      const auto y = Channel(out, 1, 0);
      // The first quarter is dropped because the filter is still filling there, which would
      // disturb the pitch and level estimates.
      const std::vector<double> tail(y.begin() + y.size() / 4, y.end());
      EXPECT_NEAR(dsp_test::EstimateFrequency(tail, outRate), tone, tone * 0.002);
      // The wide margin covers filter losses. Upsampling by sample repetition alone lowers a tone
      // at a tenth of the low rate by one to two percent.
      EXPECT_NEAR(dsp_test::ToneAmplitude(tail, tone, outRate), 10000.0, 1200.0);
    }
  }
}

// Blocks of any length, including lengths that are not multiples of the ratio, give the same
// stream as one long block.
TEST(IntResamplerTest, ChunkedEqualsWhole) {
  const std::pair<uint32_t, uint32_t> pairs[] = {
      {48000, 8000},   {48000, 16000}, {192000, 8000}, {96000, 16000}, {8000, 48000},
      {16000, 192000}, {44100, 48000}, {48000, 44100}, {12000, 32000}, {11025, 16000}};
  std::mt19937 rng(7);
  for (auto [inRate, outRate] : pairs) {
    SCOPED_TRACE(testing::Message() << inRate << " -> " << outRate);
    std::vector<int16_t> in(inRate / 5);
    std::uniform_int_distribution<int> sample(-20000, 20000);
    for (auto& v : in) v = static_cast<int16_t>(sample(rng));
    ResamplerPtr whole(IntResampler_Create()), chunked(IntResampler_Create());
    const auto a = Resample(whole.get(), in, inRate, outRate, {static_cast<uint32_t>(in.size())});
    std::vector<uint32_t> blocks;
    // A block may be a single sample. At 48000 to 8000 that cannot complete a group of six, so the
    // resampler has to carry the partial group into the next call.
    std::uniform_int_distribution<uint32_t> size(1, 700);
    for (int i = 0; i < 64; ++i) blocks.push_back(size(rng));
    const auto b = Resample(chunked.get(), in, inRate, outRate, blocks);
    // Equality is exact: block boundaries must not change even the rounding.
    EXPECT_EQ(a, b);
  }
}

// The input is consumed only as far as its output fits; nothing is written past the room.
TEST(IntResamplerTest, OutputRoomIsRespected) {
  for (auto [inRate, outRate] :
       {std::pair<uint32_t, uint32_t>{8000, 192000}, {48000, 8000}, {44100, 48000}}) {
    SCOPED_TRACE(testing::Message() << inRate << " -> " << outRate);
    const auto in = Sine(440.0, inRate, inRate / 10, 8000.0);
    ResamplerPtr ref(IntResampler_Create());
    const auto expected =
        Resample(ref.get(), in, inRate, outRate, {static_cast<uint32_t>(in.size())});

    ResamplerPtr r(IntResampler_Create());
    std::vector<int16_t> got;
    size_t pos = 0;
    // The guard ends the loop if a call makes no progress, so a stall fails the length check
    // instead of hanging.
    for (int guard = 0; pos < in.size() && guard < 100000; ++guard) {
      // Sixteen marker samples follow the 37 allowed ones and must survive each call. At 8000 to
      // 192000 one input makes 24 outputs, so 37 is no whole number of groups.
      std::vector<int16_t> buf(37 + 16, 0x5A5A);
      uint32_t inCount = in.size() - pos, outCount = 37;
      ASSERT_EQ(IntResampler_Process(r.get(), in.data() + pos, inRate, &inCount, buf.data(),
                                     outRate, &outCount),
                0);
      ASSERT_LE(outCount, 37u);
      for (size_t i = 37; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0x5A5A);
      got.insert(got.end(), buf.begin(), buf.begin() + outCount);
      // Only the consumed part is skipped; the rest is offered again in the next call.
      pos += inCount;
    }
    // The speexdsp path may still hold its last few samples; the rest is identical.
    ASSERT_LE(got.size(), expected.size());
    EXPECT_GE(got.size() + 4, expected.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));
  }
}

// A direct form of the kernels: up = sample repetition then FIR; down = FIR evaluated at the
// first sample of each group (stage 1) or after the last one (stage 2).
std::vector<int32_t> Fir(const std::vector<int32_t>& x, int ratio) {
  int taps = 0;
  const int16_t* h = IntResampler_KernelTable(ratio, &taps);
  std::vector<int32_t> y(x.size());
  for (size_t t = 0; t < x.size(); ++t) {
    int64_t acc = 0;
    // Samples before the start count as zero, hence the bound k <= t.
    for (int k = 0; k < taps && k <= static_cast<int>(t); ++k) acc += h[k] * x[t - k];
    // Taps are Q15: a tap of 16384 times 1000, shifted by 15, gives 500. The shift rounds towards
    // minus infinity, and the exact comparisons depend on that as well as on the clamp.
    y[t] = static_cast<int32_t>(std::clamp<int64_t>(acc >> 15, -32768, 32767));
  }
  return y;
}

std::vector<int32_t> Repeat(const std::vector<int32_t>& x, int ratio) {
  std::vector<int32_t> y;
  // With ratio 2, {5, 7} becomes {5, 5, 7, 7}. Repeating instead of inserting zeros keeps the
  // level, so the kernel needs no extra gain.
  for (int32_t v : x) y.insert(y.end(), ratio, v);
  return y;
}

std::vector<int32_t> Pick(const std::vector<int32_t>& x, int ratio, int offset) {
  std::vector<int32_t> y;
  // With ratio 3, offset 0 takes indices 0, 3, 6 and offset 2 takes 2, 5, 8.
  for (size_t i = offset; i < x.size(); i += ratio) y.push_back(x[i]);
  return y;
}

TEST(IntResamplerTest, KernelsEqualDirectConvolution) {
  struct Case {
    int ratio, first, second;
  };
  // Ratios above 6 are split into two stages whose product is the ratio, for example 24 = 6 * 4.
  const Case cases[] = {{2, 2, 1}, {3, 3, 1},  {4, 4, 1},  {6, 6, 1},
                        {8, 4, 2}, {12, 6, 2}, {16, 4, 4}, {24, 6, 4}};
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> sample(-30000, 30000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio);
    // 8000 * 16 = 128000 is not among the rates in kRates, so ratio 16 runs between 12000 and
    // 192000.
    const uint32_t low = c.ratio == 16 ? 12000 : 8000, high = low * c.ratio;
    // Forty whole groups, so downsampling leaves no partial group behind.
    std::vector<int32_t> x(c.ratio * 40);
    for (auto& v : x) v = sample(rng);
    // A stretch of full scale that follows the signs of the first taps: the output saturates
    // instead of wrapping.
    int taps = 0;
    const int16_t* h = IntResampler_KernelTable(c.first, &taps);
    // The index runs backwards because Fir pairs h[k] with x[t - k]. The length bound matters:
    // ratio 2 has 80 samples but 86 taps.
    for (int k = 0; k < taps && k < static_cast<int>(x.size()); ++k) {
      x[x.size() - 1 - k] = h[k] >= 0 ? 32767 : -32768;
    }
    const std::vector<int16_t> x16(x.begin(), x.end());

    std::vector<int32_t> up = Fir(Repeat(x, c.first), c.first);
    if (c.second > 1) up = Fir(Repeat(up, c.second), c.second);
    ResamplerPtr r(IntResampler_Create());
    const auto gotUp = Resample(r.get(), x16, low, high, {static_cast<uint32_t>(x16.size())});
    EXPECT_EQ(std::vector<int32_t>(gotUp.begin(), gotUp.end()), up);

    std::vector<int32_t> down = Pick(Fir(x, c.first), c.first, 0);
    // For ratio 24 the first stage keeps inputs 0, 6, 12 and 18 of a group, and the second filters
    // those and keeps the result at 18. Each stage works on the clamped 16-bit output of the one
    // before.
    if (c.second > 1) down = Pick(Fir(down, c.second), c.second, c.second - 1);
    ResamplerPtr d(IntResampler_Create());
    const auto gotDown = Resample(d.get(), x16, high, low, {static_cast<uint32_t>(x16.size())});
    EXPECT_EQ(std::vector<int32_t>(gotDown.begin(), gotDown.end()), down);
  }
}

TEST(IntResamplerTest, KernelTablesMeetTheirResponse) {
  const struct {
    int ratio, taps;
    double edge;
  } rows[] = {{2, 86, 0.92}, {3, 132, 0.96}, {4, 128, 0.90}, {6, 144, 0.97}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ratio);
    int taps = 0;
    const int16_t* h = IntResampler_KernelTable(row.ratio, &taps);
    ASSERT_EQ(taps, row.taps);
    std::vector<double> d(h, h + taps);
    int64_t sum = 0;
    for (int k = 0; k < taps; ++k) {
      // Symmetric taps give linear phase, so all frequencies are delayed equally.
      EXPECT_EQ(h[k], h[taps - 1 - k]);
      sum += h[k];
      d[k] /= 32768.0;
    }
    EXPECT_NEAR(sum / 32768.0, 1.0, 0.01);
    // Each half of the taps keeps its full-scale dot product within 32 bits.
    for (int part = 0; part < 2; ++part) {
      int64_t sumAbs = 0;
      for (int k = part * taps / 2; k < (part + 1) * taps / 2 + (part ? taps % 2 : 0); ++k) {
        sumAbs += std::abs(h[k]);
      }
      // Full scale is 32768, so the absolute taps of one half must sum to less than 65536.
      EXPECT_LT(sumAbs * 32768, int64_t{1} << 31);
    }
    // The edge is a share of the low rate's Nyquist, expressed per high-rate sample: for ratio 2,
    // 0.92 / 4 = 0.23.
    EXPECT_NEAR(dsp_test::Db(FirMagnitude(d.data(), taps, row.edge / (2.0 * row.ratio))), -3.0,
                0.05);
  }
}

// A constant input settles at its value once the filter is filled.
TEST(IntResamplerTest, ConstantInputSettles) {
  ResamplerPtr r(IntResampler_Create());
  const std::vector<int16_t> in(320, 1000);
  const auto out = Resample(r.get(), in, 16000, 48000, {320});
  ASSERT_EQ(out.size(), 960u);
  // The 1:3 kernel has 132 taps, so by output 200 its window holds nothing but the constant.
  for (size_t i = 200; i < out.size(); ++i) EXPECT_NEAR(out[i], 1000, 1) << i;
}

TEST(IntResamplerTest, RefusesNullsAndAbsurdRates) {
  ResamplerPtr r(IntResampler_Create());
  int16_t buf[16] = {};
  uint32_t inCount = 16, outCount = 16;
  EXPECT_EQ(IntResampler_Process(r.get(), nullptr, 8000, &inCount, buf, 16000, &outCount), 2);
  EXPECT_EQ(outCount, 0u);
  EXPECT_EQ(IntResampler_Init(r.get(), 8000, 8000), 1);
  EXPECT_EQ(IntResampler_Init(r.get(), 0, 8000), 1);
  EXPECT_EQ(IntResampler_Init(r.get(), 8000, 4000000), 1);
  // The counts are in-out and the refused call above cleared outCount, so both are set again.
  // Starting from 16 also proves that this refusal writes zeros.
  inCount = 16;
  outCount = 16;
  EXPECT_EQ(IntResampler_Process(r.get(), buf, 8000, &inCount, buf, 4000000, &outCount), 1);
  EXPECT_EQ(inCount, 0u);
  EXPECT_EQ(outCount, 0u);
  // A rate outside the table but within reason goes through speexdsp.
  EXPECT_EQ(IntResampler_Init(r.get(), 11025, 16000), 0);
  EXPECT_EQ(r->useSpeex, 1);
  EXPECT_EQ(IntResampler_Destroy(nullptr), -1);
}

}  // namespace
