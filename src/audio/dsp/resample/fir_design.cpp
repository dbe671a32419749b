/*
 * Builds low-pass taps in double precision by shaping a sinc with a Kaiser window and scaling the
 * result to unity gain at DC. The edge-based design repeats this inside a bisection and measures
 * each trial's response, so one call costs 61 full designs. Nothing is kept between calls; results
 * go into the caller's array.
 */
#include "audio/dsp/resample/fir_design.h"

#include <cmath>
#include <numbers>

namespace {

// Modified Bessel function of the first kind, order 0, by its power series.
double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  const double q = x * x / 4.0;
  for (int k = 1; k < 200; ++k) {
    term *= q / (static_cast<double>(k) * k);
    sum += term;
    // Terms this small no longer change a double sum.
    if (term < sum * 1e-17) break;
  }
  return sum;
}

constexpr double kHalfPowerGain = 0.70710678118654752;

}  // namespace

double KaiserBetaForAttenuation(double attenuationDb) {
  if (attenuationDb > 50.0) return 0.1102 * (attenuationDb - 8.7);
  if (attenuationDb >= 21.0) {
    return 0.5842 * std::pow(attenuationDb - 21.0, 0.4) + 0.07886 * (attenuationDb - 21.0);
  }
  return 0.0;
}

void DesignWindowedSinc(double* taps, int32_t count, double cutoff, double centre, double beta) {
  // The window spans every tap even when the centre is fractional.
  const double halfWidth = count / 2.0 + 0.5;
  const double norm = BesselI0(beta);
  double sum = 0.0;
  for (int32_t k = 0; k < count; ++k) {
    const double t = k - centre;
    const double x = 2.0 * cutoff * t;
    const double sinc =
        std::fabs(x) < 1e-12 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    const double r = t / halfWidth;
    // With 256 taps and centre 128.33 the farthest tap gives r = -128.33 / 128.5, so it still gets
    // a nonzero weight.
    const double window = r * r < 1.0 ? BesselI0(beta * std::sqrt(1.0 - r * r)) / norm : 0.0;
    taps[k] = 2.0 * cutoff * sinc * window;
    sum += taps[k];
  }
  for (int32_t k = 0; k < count; ++k) taps[k] /= sum;
}

double FirMagnitude(const double* taps, int32_t count, double frequency) {
  double re = 0.0, im = 0.0;
  for (int32_t k = 0; k < count; ++k) {
    const double phase = 2.0 * std::numbers::pi * frequency * k;
    re += taps[k] * std::cos(phase);
    im -= taps[k] * std::sin(phase);
  }
  return std::hypot(re, im);
}

void DesignLowPassAtEdge(double* taps, int32_t count, double edge, double beta) {
  const double centre = (count - 1) / 2.0;
  // Searches an octave either side of the edge, capped at the Nyquist frequency: edge 0.2325 gives
  // 0.11625 to 0.465.
  double lo = edge * 0.5, hi = std::fmin(edge * 2.0, 0.5);
  for (int i = 0; i < 60; ++i) {
    const double mid = 0.5 * (lo + hi);
    DesignWindowedSinc(taps, count, mid, centre, beta);
    // A higher cutoff raises the response at the edge.
    if (FirMagnitude(taps, count, edge) < kHalfPowerGain) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  // The array still holds the last trial, so design once more at the final midpoint.
  DesignWindowedSinc(taps, count, 0.5 * (lo + hi), centre, beta);
}
