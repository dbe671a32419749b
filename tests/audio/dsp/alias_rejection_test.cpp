// How far the converters keep aliases and images out, beside sox's high-quality rate
// conversion on the same tones (figures in tests/data, made by
// tools/dsp_oracles/measure_sox_alias.py). The library's resamplers are built for voice at a
// low cost, so they are held to floors of their own, not to sox's figures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <numbers>
#include <vector>

#include "audio/dsp/resample/int_resampler.h"
#include "audio/dsp/resample/rational_resampler.h"
#include "signal_util.h"
#include "test_data.h"

namespace {

constexpr double kAmplitude = 16384.0;
constexpr int kTones = 12;
constexpr double kCapDb = 120.0;

std::vector<double> Tones(int in, int out) {
  const double lo = out < in ? 1.1 * out / 2 : 0.1 * in / 2;
  const double hi = out < in ? 0.95 * in / 2 : 0.9 * in / 2;
  std::vector<double> f(kTones);
  for (int i = 0; i < kTones; ++i) f[i] = lo + (hi - lo) * i / (kTones - 1);
  return f;
}

double Rejection(const std::vector<int16_t>& out16, double f, int rate, bool downward) {
  std::vector<double> y(out16.begin() + rate / 10, out16.end() - rate / 10);
  if (downward) {
    return std::min(kCapDb,
                    dsp_test::Db((kAmplitude / std::sqrt(2.0)) / std::max(dsp_test::Rms(y), 1e-9)));
  }
  // Fit the tone; everything else is image and noise.
  double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
  for (size_t i = 0; i < y.size(); ++i) {
    const double w = 2.0 * std::numbers::pi * f * i / rate;
    const double c = std::cos(w), s = std::sin(w);
    cc += c * c;
    ss += s * s;
    cs += c * s;
    yc += y[i] * c;
    ys += y[i] * s;
  }
  const double det = cc * ss - cs * cs;
  const double a = (yc * ss - ys * cs) / det, b = (ys * cc - yc * cs) / det;
  double tone = 0, rest = 0;
  for (size_t i = 0; i < y.size(); ++i) {
    const double w = 2.0 * std::numbers::pi * f * i / rate;
    const double t = a * std::cos(w) + b * std::sin(w);
    tone += t * t;
    rest += (y[i] - t) * (y[i] - t);
  }
  return std::min(kCapDb, 10.0 * std::log10(tone / std::max(rest, 1e-18)));
}

std::vector<int16_t> Tone(double f, int rate) {
  std::vector<int16_t> x(rate);
  for (int i = 0; i < rate; ++i) {
    x[i] = static_cast<int16_t>(
        std::lround(kAmplitude * std::sin(2.0 * std::numbers::pi * f * i / rate)));
  }
  return x;
}

std::vector<int16_t> ThroughIntResampler(const std::vector<int16_t>& x, int in, int out) {
  IntResampler* r = IntResampler_Create();
  std::vector<int16_t> y;
  for (size_t pos = 0; pos < x.size(); pos += in / 50) {
    std::vector<int16_t> buf(out / 50 + 64);
    uint32_t inCount = in / 50, outCount = buf.size();
    IntResampler_Process(r, x.data() + pos, in, &inCount, buf.data(), out, &outCount);
    y.insert(y.end(), buf.begin(), buf.begin() + outCount);
  }
  IntResampler_Destroy(r);
  return y;
}

double Worst(int in, int out,
             std::vector<int16_t> (*convert)(const std::vector<int16_t>&, int, int)) {
  double worst = 1e9;
  for (double f : Tones(in, out))
    worst = std::min(worst, Rejection(convert(Tone(f, in), in, out), f, out, out < in));
  return worst;
}

double SoxFigure(int in, int out) {
  std::ifstream file(dsp_test::DataPath("sox_alias_rejection.txt"));
  int a, b;
  double db;
  while (file >> a >> b >> db) {
    if (a == in && b == out) return db;
  }
  return NAN;
}

struct Case {
  int in, out;
  double floorDb;
};

TEST(AliasRejectionTest, IntegerRatioAndSpeexdspPathsBesideSox) {
  // The ratio-6 kernel passes up to 0.97 of the lower Nyquist frequency with 144 taps, so its
  // transition band reaches past it: tones just above the output Nyquist frequency come through
  // about 43 dB down. The other kernels and speexdsp keep more than 50 dB; ratios 12 and 24 run
  // the ratio-6 kernel as their first stage.
  const Case cases[] = {{48000, 16000, 65.0}, {48000, 8000, 40.0},  {32000, 16000, 65.0},
                        {44100, 16000, 55.0}, {44100, 8000, 55.0},  {16000, 48000, 65.0},
                        {8000, 48000, 40.0},  {16000, 44100, 50.0}, {96000, 8000, 40.0},
                        {8000, 96000, 40.0}};
  for (const Case& c : cases) {
    const double ours = Worst(c.in, c.out, ThroughIntResampler);
    const double sox = SoxFigure(c.in, c.out);
    std::printf("alias rejection %6d -> %6d Hz: ours %6.1f dB, sox %6.1f dB\n", c.in, c.out, ours,
                sox);
    EXPECT_FALSE(std::isnan(sox)) << c.in << " -> " << c.out;
    EXPECT_GT(ours, c.floorDb) << c.in << " -> " << c.out;
  }
}

std::vector<int16_t> ThroughRational(const std::vector<int16_t>& x, int in, int out) {
  auto r = std::make_unique<RationalResampler>();
  RationalResampler_Setup(r.get(), in, 1, out, 10, in == 44100 ? 2 : 0);
  std::vector<int16_t> y;
  for (size_t pos = 0; pos < x.size(); pos += in / 50) {
    std::vector<int16_t> buf(out / 50 + 64);
    int32_t count = 0;
    RationalResampler_Process(r.get(), x.data() + pos, in / 50, buf.data(), &count);
    y.insert(y.end(), buf.begin(), buf.begin() + count);
  }
  return y;
}

// The analysis path's inverse Chebyshev filter has its 90 dB stop band from the output Nyquist
// frequency on.
TEST(AliasRejectionTest, RationalResamplerBesideSox) {
  for (const Case& c : {Case{48000, 8000, 85.0}, Case{44100, 8000, 85.0}}) {
    const double ours = Worst(c.in, c.out, ThroughRational);
    std::printf("alias rejection %6d -> %6d Hz (rational): ours %6.1f dB, sox %6.1f dB\n", c.in,
                c.out, ours, SoxFigure(c.in, c.out));
    EXPECT_GT(ours, c.floorDb) << c.in << " -> " << c.out;
  }
}

}  // namespace
