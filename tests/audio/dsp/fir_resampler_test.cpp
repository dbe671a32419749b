/*
 * Drives the FIR resampler through its function-pointer interface with interleaved 16-bit PCM,
 * then checks its coefficient tables on their own. Sizes passed to and returned by process are
 * bytes, so the tests convert to samples at each call. Input that cannot yet fill a filter window
 * comes back as a remainder, which the caller must put in front of the next block.
 */
#include "audio/dsp/resample/fir_resampler.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/dsp/resample/channel_converter.h"
#include "audio/dsp/resample/fir_design.h"
#include "signal_util.h"

namespace {

TEST(FirResamplerTest, InterpolatorConsumesAndKeepsHistory) {
  FirResampler r{};
  ASSERT_EQ(FirResampler_Init(&r, 1, 16000, 32000), 0);
  std::vector<int16_t> in(300, 1000), out(400);
  uint32_t remaining = 0;
  // Windows span 256 samples, so 300 inputs give 300 - 255 = 45 positions. Two phases each make 90
  // samples, or 180 bytes, and the last 255 samples stay with the caller.
  EXPECT_EQ(r.process(&r, in.data(), 600, &remaining, out.data(), 800), 180u);  // 90 outputs
  EXPECT_EQ(remaining, 255u * 2);
  for (int i = 0; i < 90; ++i) EXPECT_NEAR(out[i], 1000, 1);
}

// Continuing with the unconsumed input gives the same stream as one call, and each phase
// interpolates a tone correctly.
TEST(FirResamplerTest, EveryRatioKeepsPitchAcrossCalls) {
  const struct {
    uint32_t in, out;
  } cases[] = {{16000, 32000}, {16000, 48000}, {8000, 48000},
               {32000, 16000}, {48000, 16000}, {48000, 8000}};
  for (const auto& c : cases) {
    for (int channels : {1, 2}) {
      SCOPED_TRACE(testing::Message() << c.in << " -> " << c.out << " x" << channels);
      // A tenth of the lower rate lies below both Nyquist limits, so the tone survives in either
      // direction.
      const double tone = std::min(c.in, c.out) * 0.1;
      const auto in = dsp_test::Sine(tone, c.in, c.in / 4, 9000.0, channels);
      FirResampler r{};
      ASSERT_EQ(FirResampler_Init(&r, channels, c.in, c.out), 0);
      std::vector<int16_t> pending, all;
      // Ten milliseconds per block. At 8 kHz that is 80 frames, so pending has to grow over
      // several calls before the first window fits.
      const size_t block = c.in / 100 * channels;
      for (size_t pos = 0; pos < in.size(); pos += block) {
        pending.insert(pending.end(), in.begin() + pos, in.begin() + pos + block);
        // The steepest case, 8000 to 48000, makes six outputs per input, so output room never
        // limits what is consumed here.
        std::vector<int16_t> out(pending.size() * 6 + 16);
        uint32_t remaining = 0;
        const uint32_t n = r.process(&r, pending.data(), pending.size() * 2, &remaining, out.data(),
                                     out.size() * 2);
        all.insert(all.end(), out.begin(), out.begin() + n / 2);
        // The remainder is the tail of pending, so dropping what precedes it keeps the stream
        // continuous.
        pending.erase(pending.begin(), pending.end() - remaining / 2);
      }
      // The last 255 frames never start a full window. For 8000 to 48000 that leaves (2000 - 255)
      // * 6 = 10470 frames.
      const double expected = (in.size() / channels - 255.0) * c.out / c.in;
      EXPECT_NEAR(all.size() / channels, expected, 3);
      for (int ch = 0; ch < channels; ++ch) {
        const auto y = dsp_test::Channel(all, channels, ch);
        EXPECT_NEAR(dsp_test::EstimateFrequency(y, c.out), tone, tone * 0.002);
        EXPECT_NEAR(dsp_test::ToneAmplitude(y, tone, c.out), 9000.0, 150.0);
      }
    }
  }
}

TEST(FirResamplerTest, TablesMeetTheirResponse) {
  // Interpolators: each phase sums to 1 and peaks where its delay lies.
  for (int out : {2, 3, 6}) {
    const float* t = FirResampler_Table(1, out);
    ASSERT_NE(t, nullptr);
    for (int p = 0; p < out; ++p) {
      double sum = 0;
      for (int k = 0; k < kFirResamplerTaps; ++k) sum += t[p * kFirResamplerTaps + k];
      EXPECT_NEAR(sum, 1.0, 1e-5);
    }
    EXPECT_NEAR(t[127], t[128], 1e-6);  // phase 0: the half-sample point
  }
  const float* half = FirResampler_Table(1, 2);
  EXPECT_NEAR(half[kFirResamplerTaps + 128], 0.970, 0.01);  // the integer point of 1:2
  // Decimators: 3 dB down at the stated share of the output Nyquist frequency, and far down
  // beyond it.
  const struct {
    int in;
    double edge, stopDb;
  } decimators[] = {{2, 0.93, -110}, {3, 0.90, -110}, {6, 0.79, -110}};
  for (const auto& d : decimators) {
    const float* t = FirResampler_Table(d.in, 1);
    ASSERT_NE(t, nullptr);
    std::vector<double> taps(t, t + kFirResamplerTaps);
    // Frequencies are in cycles per input sample. For 3:1 the output Nyquist is 0.5 / 3 = 0.167,
    // which puts the 3 dB point at 0.15.
    const double nyquist = 0.5 / d.in;
    EXPECT_NEAR(dsp_test::Db(FirMagnitude(taps.data(), kFirResamplerTaps, d.edge * nyquist)), -3.0,
                0.05);
    double worst = 0;
    for (double f = nyquist * 1.2; f < 0.5; f += 0.001) {
      worst = std::max(worst, FirMagnitude(taps.data(), kFirResamplerTaps, f));
    }
    EXPECT_LT(dsp_test::Db(worst), d.stopDb);
  }
}

TEST(FirResamplerTest, RefusesWhatItCannotRun) {
  FirResampler r{};
  EXPECT_EQ(FirResampler_Init(nullptr, 1, 16000, 32000), -1);
  EXPECT_EQ(FirResampler_Init(&r, 3, 16000, 32000), -1);
  EXPECT_EQ(r.magic, kDspMagicInvalid);
  EXPECT_EQ(r.process, nullptr);
  EXPECT_EQ(FirResampler_Init(&r, 1, 44100, 48000), -1);
  int16_t buf[512] = {};
  uint32_t remaining = 0;
  // A refused rate pair leaves process callable but failing, while the refused channel count above
  // left it null. The unsigned return type turns -1 into the largest value, so callers must
  // compare before using it as a size.
  EXPECT_EQ(r.process(&r, buf, sizeof buf, &remaining, buf, sizeof buf), static_cast<uint32_t>(-1));
  ASSERT_EQ(FirResampler_Init(&r, 1, 32000, 16000), 0);
  EXPECT_EQ(r.process(&r, nullptr, 0, &remaining, buf, sizeof buf), 0u);
}

}  // namespace
