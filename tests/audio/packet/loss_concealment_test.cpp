/*
 * Feeds a synthetic periodic tone through the concealment module in 80-sample pieces, drops some
 * of them and measures what comes out. The state must get its rate before the first piece, and the
 * tests compare output with the input shifted by the module's delay.
 */
#include "audio/packet/jitter/loss_concealment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

constexpr int kRate = 8000;
constexpr int kPiece = 80;

// Both sines repeat within 50 samples at 8000 Hz, so an 80-sample piece always holds a full period
// and its peak is comparable between pieces. The sum stays within 9000, well inside int16_t.
int16_t Voice(int64_t n) {
  const double t = static_cast<double>(n) / kRate;
  return static_cast<int16_t>(6000 * std::sin(2 * std::numbers::pi * 160 * t) +
                              3000 * std::sin(2 * std::numbers::pi * 320 * t + 0.5));
}

int Peak(const std::vector<int16_t>& x, size_t from, size_t to) {
  int peak = 0;
  for (size_t i = from; i < to; ++i) peak = std::max(peak, std::abs(int{x[i]}));
  return peak;
}

// Plays `played` pieces, conceals `lost`, then plays again; answers what left the module.
std::vector<int16_t> PlayAndLose(PlcState* s, int played, int lost, int after) {
  std::vector<int16_t> out;
  std::vector<int16_t> piece(kPiece);
  int64_t n = 0;
  for (int k = 0; k < played + lost + after; ++k) {
    if (k >= played && k < played + lost) {
      PlcGenerate(s, piece);
    } else {
      for (int i = 0; i < kPiece; ++i) piece[i] = Voice(n + i);
      PlcJoin(s, piece);
    }
    // Advances for lost pieces too, so audio resumes at the phase it would have had without the
    // loss.
    n += kPiece;
    out.insert(out.end(), piece.begin(), piece.end());
  }
  return out;
}

TEST(LossConcealmentTest, ContinuesThePitchAndFadesOut) {
  auto s = std::make_unique<PlcState>();
  PlcSetRate(s.get(), kRate);
  const auto out = PlayAndLose(s.get(), 20, 8, 0);
  const int D = s->p.delay;
  // The first concealed piece follows the signal closely (the output runs D behind).
  const size_t lossStart = 20 * kPiece + D;
  double error = 0;
  double energy = 0;
  // Stops at output sample 1680, the end of the first concealed piece, so later fading does not
  // enter the error.
  for (size_t i = lossStart; i < lossStart + kPiece - D; ++i) {
    const double truth = Voice(static_cast<int64_t>(i) - D);
    error += (out[i] - truth) * (out[i] - truth);
    energy += truth * truth;
  }
  EXPECT_LT(error / energy, 0.05);
  // Each later piece loses a fifth; from the seventh on there is silence.
  const int full = Peak(out, 10 * kPiece, 20 * kPiece);
  for (int k = 1; k <= 5; ++k) {
    const size_t from = lossStart + k * kPiece;
    // For k = 3 the peak must lie between 0.4 * full - 400 and 0.6 * full + 200.
    EXPECT_LE(Peak(out, from, from + kPiece), full * (1.0 - 0.2 * (k - 1)) + 200) << k;
    EXPECT_GE(Peak(out, from, from + kPiece), full * (0.8 - 0.2 * (k - 1)) - 400) << k;
  }
  EXPECT_EQ(Peak(out, lossStart + 6 * kPiece, out.size()), 0);
}

TEST(LossConcealmentTest, JoinsReceivedAudioWithoutAStep) {
  auto s = std::make_unique<PlcState>();
  PlcSetRate(s.get(), kRate);
  const auto out = PlayAndLose(s.get(), 20, 2, 10);
  // Sum of both sines' steepest slopes, about 1508 per sample, so the limit below is about 2262.
  const double slope =
      6000 * 2 * std::numbers::pi * 160 / kRate + 3000 * 2 * std::numbers::pi * 320 / kRate;
  int largest = 0;
  for (size_t i = 1; i < out.size(); ++i)
    largest = std::max(largest, std::abs(out[i] - out[i - 1]));
  EXPECT_LE(largest, 1.5 * slope);
}

TEST(LossConcealmentTest, UnknownRatesConcealWithSilence) {
  auto s = std::make_unique<PlcState>();
  PlcSetRate(s.get(), 32000);
  // The non-zero fill shows that silence is really written.
  std::vector<int16_t> piece(320, 123);
  PlcGenerate(s.get(), piece);
  for (int16_t v : piece) EXPECT_EQ(v, 0);
}

}  // namespace
