// The suppressor's analysis against a plain reading of its definition: a second implementation
// in double precision with a direct transform and direct sums, fed the same samples frame by
// frame. It checks the high-pass filter, the windowed transform, the band energies, the pitch
// estimator and all 42 features.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

#include "audio/dsp/echo_scene.h"
#include "audio/dsp/suppress/rnn_denoise.h"

namespace {

using Cx = std::complex<double>;

// Sizes of the definition: a 10 ms frame at 16 kHz, the window of two frames, the bands,
// the pitch buffer and the half-rate signal that the pitch search runs on.
constexpr int kFrame = 160;
constexpr int kWindow = 2 * kFrame;
constexpr int kBands = 22;
// Holds 36 ms at 16 kHz: the newest 320-sample window plus 256 older samples, which is how far
// back a period can reach.
constexpr int kPitchBuffer = 576;
constexpr int kHalfRate = kPitchBuffer / 2;

// Band centres in steps of four bins. A bin is 50 Hz wide, so a step is 200 Hz and the last
// centre, 4 * 40 = 160, is the 8 kHz Nyquist bin.
constexpr int kEdge[kBands] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                               12, 14, 16, 20, 22, 24, 26, 28, 31, 35, 40};

// Analyse is the entry point and must see the frames in order, because the filter state, previous
// frame, pitch buffer and cepstrum ring all carry over. Pitch runs inside it once the new samples
// are in the buffer. lastPeriod and lastGain feed the octave check and may be overwritten between
// frames.
struct ReferenceAnalysis {
  float hp[2] = {};
  double memory[kFrame] = {};
  double pitch[kPitchBuffer] = {};
  double ring[8][kBands] = {};
  int ringIndex = 0;
  double lastGain = 0.0;
  int lastPeriod = 0;
  int period = 0;
  double gain = 0.0;

  static double Window(int i) {
    // The second half mirrors the first. The squares of samples 160 apart add up to 1, since s * s
    // at k and at 159 - k are complementary.
    const int k = i < kFrame ? i : kWindow - 1 - i;
    const double s = std::sin(std::numbers::pi / 2 * (k + 0.5) / kFrame);
    return std::sin(std::numbers::pi / 2 * s * s);
  }

  // Bins 0..160 of the direct 320-point transform, scaled by 1/320.
  static std::vector<Cx> Spectrum(const double* block) {
    static const std::vector<Cx> kTurn = [] {
      std::vector<Cx> t(kWindow);
      for (int i = 0; i < kWindow; ++i)
        t[i] = std::polar(1.0, -2.0 * std::numbers::pi * i / kWindow);
      return t;
    }();
    std::vector<Cx> X(161);
    for (int k = 0; k <= kFrame; ++k) {
      Cx sum = 0.0;
      // The factor repeats every 320 steps, so k * n is reduced modulo the window and one table
      // serves all bins.
      for (int n = 0; n < kWindow; ++n) sum += block[n] * Window(n) * kTurn[k * n % kWindow];
      X[k] = sum / double(kWindow);
    }
    return X;
  }

  template <class F>
  static std::vector<double> Bands(F bin) {
    // Each bin is shared between the two nearest bands with weights that add up to 1. Between
    // edges 10 and 12 there are n = 8 bins, 40 to 47; bin 42 (j = 2) gives 0.75 to band 10 and
    // 0.25 to band 11. The loop ends at bin 159, so bin 160 is not read.
    std::vector<double> e(kBands, 0.0);
    for (int b = 0; b < kBands - 1; ++b) {
      const int n = 4 * (kEdge[b + 1] - kEdge[b]);
      for (int j = 0; j < n; ++j) {
        e[b] += (1.0 - double(j) / n) * bin(4 * kEdge[b] + j);
        e[b + 1] += double(j) / n * bin(4 * kEdge[b] + j);
      }
    }
    // The first and last bands have only one side of their triangle, so they are doubled to match
    // the others.
    e[0] *= 2;
    e[kBands - 1] *= 2;
    return e;
  }

  static std::vector<double> Dct(const std::vector<double>& in) {
    std::vector<double> out(kBands);
    for (int j = 0; j < kBands; ++j) {
      // Orthonormal DCT-II: the extra square root of 0.5 for j = 0 gives the constant term the
      // same norm as the rest.
      double sum = 0.0;
      for (int i = 0; i < kBands; ++i) {
        sum += in[i] * std::cos(std::numbers::pi * j * (i + 0.5) / kBands) *
               (j == 0 ? std::sqrt(0.5) : 1.0);
      }
      out[j] = std::sqrt(2.0 / kBands) * sum;
    }
    return out;
  }

  // The half-rate signal, whitened.
  std::vector<double> Whitened() const {
    std::vector<double> d(kHalfRate);
    // The first sample has no left neighbour, so only the right one enters the three-tap smoothing
    // that precedes the halving of the rate.
    d[0] = 0.5 * (0.5 * pitch[1] + pitch[0]);
    for (int i = 1; i < kHalfRate; ++i)
      d[i] = 0.5 * (0.5 * (pitch[2 * i - 1] + pitch[2 * i + 1]) + pitch[2 * i]);
    double r[5];
    for (int k = 0; k <= 4; ++k) {
      r[k] = 0.0;
      for (int i = k; i < kHalfRate; ++i) r[k] += d[i] * d[i - k];
    }
    // A small noise floor on lag 0 and a gentle taper on the other lags keep the recursion below
    // well conditioned for nearly pure tones.
    r[0] *= 1.0001;
    for (int k = 1; k <= 4; ++k) r[k] *= 1.0 - (0.008 * k) * (0.008 * k);
    double a[4] = {};
    double err = r[0];
    // Levinson-Durbin recursion for a fourth-order predictor. With an all-zero buffer r[0] is 0
    // and the loop is skipped, which avoids 0 / 0 and leaves the predictor at zero.
    for (int i = 0; i < 4 && r[0] != 0.0; ++i) {
      double acc = r[i + 1];
      for (int j = 0; j < i; ++j) acc += a[j] * r[i - j];
      const double k = -acc / err;
      // The update needs the old a on both sides of the sum, hence the copy.
      double next[4];
      std::copy(a, a + 4, next);
      next[i] = k;
      for (int j = 0; j < i; ++j) next[j] = a[j] + k * a[i - 1 - j];
      std::copy(next, next + 4, a);
      err *= 1.0 - k * k;
      // Once the error is below a thousandth of the energy the remaining coefficients stay zero.
      if (err < 0.001 * r[0]) break;
    }
    double bw = 1.0;
    // bw compounds inside the loop, so the coefficients are scaled by 0.9, 0.81, 0.729 and 0.6561,
    // which widens the predictor's resonances.
    for (double& c : a) c *= (bw *= 0.9);
    // The product of the predictor polynomial and 1 + 0.8 z^-1, without its leading 1; that one is
    // the w[i] = d[i] below.
    const double taps[5] = {a[0] + 0.8, a[1] + 0.8 * a[0], a[2] + 0.8 * a[1], a[3] + 0.8 * a[2],
                            0.8 * a[3]};
    std::vector<double> w(kHalfRate);
    for (int i = 0; i < kHalfRate; ++i) {
      w[i] = d[i];
      // Samples before the start of the buffer count as zero.
      for (int k = 0; k < 5; ++k) w[i] += i - 1 - k >= 0 ? taps[k] * d[i - 1 - k] : 0.0;
    }
    return w;
  }

  // The two best lags of corr^2 / energy; lags with corr <= 0 are skipped.
  static void BestTwo(const std::vector<double>& corr, const std::vector<double>& y, int len,
                      int* best) {
    // These defaults stand when no lag has a positive correlation. y must hold at least
    // corr.size() + len - 1 values.
    best[0] = 0;
    best[1] = 1;
    double score[2] = {-1.0, -1.0};
    for (int l = 0; l < int(corr.size()); ++l) {
      if (corr[l] <= 0.0) continue;
      double energy = 1.0;
      for (int j = 0; j < len; ++j) energy += y[l + j] * y[l + j];
      const double s = corr[l] * corr[l] / std::max(1.0, energy);
      if (s > score[0]) {
        // The former best moves to second place before it is overwritten.
        score[1] = score[0];
        best[1] = best[0];
        score[0] = s;
        best[0] = l;
      } else if (s > score[1]) {
        score[1] = s;
        best[1] = l;
      }
    }
  }

  static int Offset(double a, double b, double c) {
    // Tells whether the peak b leans to a neighbour: with a = 0, b = 10 and c = 8, 8 exceeds 7 and
    // the result is 1; swapping a and c gives -1.
    if (c - a > 0.7 * (b - a)) return 1;
    if (a - c > 0.7 * (b - c)) return -1;
    return 0;
  }

  // Searches at quarter rate, refines at half rate, then tests whether a fraction of the lag found
  // is the true period. Results go to period (full-rate samples) and gain, and are kept for the
  // next frame.
  void Pitch() {
    const std::vector<double> d = Whitened();
    // The newest 160 half-rate samples; 128 older ones lie before them, so x[j - t] is valid for
    // lags up to 128.
    const double* x = d.data() + 128;
    std::vector<double> x4(80), y4(129), coarse(49);
    for (int j = 0; j < 80; ++j) x4[j] = x[2 * j];
    for (int j = 0; j < 129; ++j) y4[j] = d[2 * j];
    // Index l counts from the oldest position, so it runs against the lag: l = 0 is 256 full-rate
    // samples back and l = 48 is 64.
    for (int l = 0; l < 49; ++l) {
      for (int j = 0; j < 80; ++j) coarse[l] += x4[j] * y4[j + l];
    }
    int best[2];
    BestTwo(coarse, y4, 80, best);
    std::vector<double> fine(98, 0.0);
    for (int l = 0; l < 98; ++l) {
      // Only half-rate positions within 2 of either coarse candidate are computed. The others stay
      // 0, which BestTwo skips.
      if (std::abs(l - 2 * best[0]) > 2 && std::abs(l - 2 * best[1]) > 2) continue;
      double s = 0.0;
      for (int j = 0; j < kFrame; ++j) s += x[j] * d[j + l];
      fine[l] = std::max(-1.0, s);
    }
    BestTwo(fine, d, kFrame, best);
    int offset = 0;
    // Both neighbours must exist, so no adjustment is made at the ends of the range.
    if (best[0] > 0 && best[0] < 97)
      offset = Offset(fine[best[0] - 1], fine[best[0]], fine[best[0] + 1]);
    // A larger index is a shorter lag, which is why the offset is taken off the index part: index
    // 40 with offset 1 gives 256 - 79 = 177.
    const int t0full = 256 - (2 * best[0] - offset);

    // Octave check at half rate.
    auto xy = [&](int t) {
      double s = 0.0;
      for (int j = 0; j < kFrame; ++j) s += x[j] * x[j - t];
      return s;
    };
    auto yy = [&](int t) {
      double s = 0.0;
      for (int j = 0; j < kFrame; ++j) s += x[j - t] * x[j - t];
      return std::max(0.0, s);
    };
    auto g = [&](double c, double e0, double e1) { return c / std::sqrt(1.0 + e0 * e1); };
    // Capped at 127 because the final adjustment reads lag t + 1, and 128 is the furthest that x
    // can reach back.
    const int t0 = std::min(t0full / 2, 127);
    const int prev = lastPeriod / 2;
    const double xx = yy(0);
    const double g0 = g(xy(t0), xx, yy(t0));
    int t = t0;
    double bestXy = xy(t0), bestYy = yy(t0), bestG = g0;
    static constexpr int kSecond[16] = {0, 0, 3, 2, 3, 2, 5, 2, 3, 2, 3, 2, 5, 2, 3, 2};
    for (int k = 2; k <= 15; ++k) {
      // t0 / k, rounded to nearest. For t0 = 100 and k = 3 that is 203 / 6 = 33.
      const int t1 = (2 * t0 + k) / (2 * k);
      if (t1 < 10) break;
      // A second lag that must also be a multiple of the candidate period, so that one lucky match
      // is not enough. For t0 = 100 and k = 3 it is 403 / 6 = 67, twice the candidate. For k = 2
      // it is t0 + t1, or t0 itself if that passes 128.
      const int t1b = k == 2 ? (t0 + t1 > 128 ? t0 : t0 + t1) : (2 * kSecond[k] * t0 + k) / (2 * k);
      const double c = 0.5 * (xy(t1) + xy(t1b)), e = 0.5 * (yy(t1) + yy(t1b));
      const double g1 = g(c, xx, e);
      double cont = 0.0;
      // A candidate close to the previous period gets a lower threshold, which keeps the track
      // from jumping between octaves.
      if (std::abs(t1 - prev) <= 1) {
        cont = lastGain;
      } else if (std::abs(t1 - prev) == 2 && 5 * k * k < t0) {
        cont = 0.5 * lastGain;
      }
      // Short lags must clear a higher bar: with g0 = 0.9 and no bonus, t1 = 20 needs 0.765 and t1
      // = 40 needs 0.63.
      const double thresh =
          t1 < 30 ? std::max(0.4, 0.85 * g0 - cont) : std::max(0.3, 0.7 * g0 - cont);
      // Thresholds are relative to g0, not to the best so far, so the shortest lag that passes
      // wins.
      if (g1 > thresh) {
        t = t1;
        bestXy = c;
        bestYy = e;
        bestG = g1;
      }
    }
    bestXy = std::max(0.0, bestXy);
    gain = std::min(bestYy <= bestXy ? 1.0 : bestXy / (bestYy + 1.0), bestG);
    // Doubled back to full rate, with the odd values reached through Offset. The lower limit is 20
    // and the upper 255, so the delayed window in Analyse stays inside the pitch buffer.
    period = std::max(2 * t + Offset(xy(t - 1), xy(t), xy(t + 1)), 20);
    lastPeriod = period;
    lastGain = gain;
  }

  // False for a silent frame.
  bool Analyse(const int16_t* samples, double* features, double* bandEnergy) {
    // The high-pass filter is defined on floats; its poles lie so close to 1 that the same
    // filter in double precision differs by several per cent below 200 Hz.
    double in[kFrame];
    for (int i = 0; i < kFrame; ++i) {
      const float v = samples[i], y = v + hp[0];
      // hp[0] takes in the old hp[1], so it has to be updated first. The numerator 1, -2, 1
      // removes DC completely.
      hp[0] = -2.0f * v + 1.99599f * y + hp[1];
      hp[1] = v - 0.996f * y;
      in[i] = y;
    }
    double block[kWindow];
    // The window is the previous frame followed by the new one; memory may be replaced only after
    // it has been copied.
    std::copy(memory, memory + kFrame, block);
    std::copy(in, in + kFrame, block + kFrame);
    std::copy(in, in + kFrame, memory);
    const std::vector<Cx> X = Spectrum(block);
    const std::vector<double> ex = Bands([&](int k) { return std::norm(X[k]); });
    std::copy(ex.begin(), ex.end(), bandEnergy);
    // Shifts out the oldest frame. The ranges overlap, which std::copy allows because the
    // destination starts before the source.
    std::copy(pitch + kFrame, pitch + kPitchBuffer, pitch);
    std::copy(in, in + kFrame, pitch + kPitchBuffer - kFrame);
    Pitch();
    // pitch + 256 is where the newest window starts, so this is the same window one period
    // earlier.
    const std::vector<Cx> P = Spectrum(pitch + 256 - period);
    const std::vector<double> ep = Bands([&](int k) { return std::norm(P[k]); });
    std::vector<double> exp = Bands([&](int k) { return (X[k] * std::conj(P[k])).real(); });
    // Turns the cross-spectrum into a correlation per band; the small constant avoids division by
    // zero in empty bands.
    for (int b = 0; b < kBands; ++b) exp[b] /= std::sqrt(0.001 + ex[b] * ep[b]);

    std::vector<double> ly(kBands);
    double logMax = -2.0, follow = -2.0, total = 0.0;
    for (int b = 0; b < kBands; ++b) {
      // A quiet band is floored at 7 below the loudest so far and 1.5 below the follower. After a
      // band at 3, empty ones read 1.5, then 0.
      ly[b] = std::max(logMax - 7.0, std::max(follow - 1.5, std::log10(0.01 + ex[b])));
      logMax = std::max(logMax, ly[b]);
      follow = std::max(follow - 1.5, ly[b]);
      total += ex[b];
    }
    // By now the filter, buffers and pitch state have moved on, but the cepstrum ring has not, and
    // features is left unwritten.
    if (total < 0.04) return false;
    std::vector<double> c = Dct(ly);
    c[0] -= 12.0;
    c[1] -= 4.0;
    std::copy(c.begin(), c.end(), ring[ringIndex]);
    // With eight slots, adding 7 or 6 modulo 8 steps back one or two active frames.
    const double* c1 = ring[(ringIndex + 7) % 8];
    const double* c2 = ring[(ringIndex + 6) % 8];
    ringIndex = (ringIndex + 1) % 8;
    // The first six coefficients give three features each: a sum over three frames at 0, a first
    // difference at 22 and a second difference at 28.
    for (int i = 0; i < 6; ++i) {
      features[i] = c[i] + c1[i] + c2[i];
      features[kBands + i] = c[i] - c2[i];
      features[28 + i] = c[i] - 2.0 * c1[i] + c2[i];
    }
    for (int i = 6; i < kBands; ++i) features[i] = c[i];
    const std::vector<double> pc = Dct(exp);
    for (int i = 0; i < 6; ++i) features[34 + i] = pc[i];
    features[34] -= 1.3;
    features[35] -= 0.9;
    features[40] = 0.01 * (period - 300);
    double variability = 0.0;
    for (int i = 0; i < 8; ++i) {
      // For each stored cepstrum, the squared distance to its nearest other one; a steady sound
      // gives small values. Slots not yet filled take part as zeros.
      double nearest = 1e300;
      for (int j = 0; j < 8; ++j) {
        if (i == j) continue;
        double dist = 0.0;
        for (int k = 0; k < kBands; ++k)
          dist += (ring[i][k] - ring[j][k]) * (ring[i][k] - ring[j][k]);
        nearest = std::min(nearest, dist);
      }
      variability += nearest;
    }
    features[41] = variability / 8 - 2.1;
    return true;
  }
};

// Speech on a faint noise floor with a stretch of digital silence, then a harmonic tone in white
// noise (about 6 dB below it) whose pitch glides from 70 Hz to 450 Hz and back, so that the
// octave check meets periods below 60 samples. The pitch estimator decides between near-equal lags
// now and then, so each frame starts both from the product's previous period and gain, and the
// pitch-dependent features are compared only where both chose the same period.
TEST(RnnFeaturesTest, AnalysisMatchesTheDefinition) {
  std::vector<int16_t> in = dsp_test::LoadRaw16("speech_near_16k.raw");
  constexpr int kPart = 16000 * 5 / 2;
  ASSERT_GE(in.size(), size_t{kPart});
  in.resize(kPart);
  double phase = 0.0;
  for (int i = 0; i < kPart; ++i) {
    const double t = double(i) / kPart;  // 0..1
    // Glides geometrically: 70 Hz at t = 0, 450 Hz at t = 0.5 and 70 Hz again at the end.
    const double f0 = 70.0 * std::pow(450.0 / 70.0, t < 0.5 ? 2.0 * t : 2.0 - 2.0 * t);
    phase += 2.0 * std::numbers::pi * f0 / 16000.0;
    double v = 0.0;
    // Harmonics stop below the 8 kHz Nyquist frequency, so none fold back. At 70 Hz there are 107,
    // peaking at about 13100 after scaling, which leaves room for the noise.
    for (int h = 1; h * f0 < 7500.0; ++h) v += std::cos(h * phase) / h;
    in.push_back(static_cast<int16_t>(2500.0 * v));
  }
  uint32_t seed = 7;
  for (size_t i = 0; i < in.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const int32_t noise = static_cast<int32_t>(seed >> 20) - 2048;  // white, 2048 at most
    // On the speech half the noise shrinks to between -8 and 7.
    in[i] = static_cast<int16_t>(in[i] + (i < kPart ? noise / 256 : noise));
  }
  // Cleared after the noise is added, so that frames 100 to 159 are exact zeros.
  std::fill(in.begin() + 16000, in.begin() + 16000 + 160 * 60, int16_t{0});

  auto state = std::make_unique<RnnDenoiseState>();
  ReferenceAnalysis reference;
  int frames = 0, silent = 0, samePeriod = 0;
  double worstBand = 0.0, worstCepstrum = 0.0, worstPitchFeature = 0.0, worstGain = 0.0;
  for (size_t at = 0; at + 160 <= in.size(); at += 160, ++frames) {
    // Must come before RnnDenoise_Analyse, which replaces both values in state with those of the
    // current frame.
    reference.lastPeriod = state->lastPitchPeriod;
    reference.lastGain = state->lastPitchGain;
    float features[kRnnFeatures], energy[kRnnBands];
    double expected[kRnnFeatures], expectedEnergy[kRnnBands];
    const bool active = RnnDenoise_Analyse(state.get(), &in[at], features, energy);
    // Stops at the first disagreement, because the feature arrays are compared only when both
    // sides report an active frame.
    ASSERT_EQ(active, reference.Analyse(&in[at], expected, expectedEnergy)) << "frame " << frames;
    for (int b = 0; b < kRnnBands; ++b) {
      // Relative error; the 1e-3 keeps near-empty bands from dominating.
      worstBand = std::max(worstBand,
                           std::fabs(energy[b] - expectedEnergy[b]) / (expectedEnergy[b] + 1e-3));
    }
    const bool sameBest = state->lastPitchPeriod == reference.period;
    samePeriod += sameBest ? 1 : 0;
    if (sameBest) {
      worstGain = std::max(worstGain, std::fabs(state->lastPitchGain - reference.gain));
    }
    if (!active) {
      ++silent;
      continue;
    }
    for (int i = 0; i < kRnnFeatures; ++i) {
      const double diff = std::fabs(features[i] - expected[i]);
      // Features 34 to 40 depend on the chosen period; 41 comes from the cepstrum ring alone and
      // belongs with the others.
      if (i >= 34 && i <= 40) {
        if (sameBest) worstPitchFeature = std::max(worstPitchFeature, diff);
      } else {
        worstCepstrum = std::max(worstCepstrum, diff);
      }
    }
  }
  // Makes sure the stretch of zeros really exercised the silent path.
  EXPECT_GT(silent, 20);
  // The input makes 500 frames, silent ones included, so at least 495 must agree on the period.
  EXPECT_GE(samePeriod, frames * 99 / 100) << samePeriod << " of " << frames;
  EXPECT_LT(worstBand, 1e-3);
  EXPECT_LT(worstCepstrum, 2e-3);
  EXPECT_LT(worstPitchFeature, 5e-3);
  EXPECT_LT(worstGain, 1e-3);
  std::printf(
      "analysis: %d frames, %d silent, the same period in %d; largest differences: band "
      "energy %.2g (relative), cepstral features %.2g, pitch features %.2g, pitch gain "
      "%.2g\n",
      frames, silent, samePeriod, worstBand, worstCepstrum, worstPitchFeature, worstGain);
}

}  // namespace
