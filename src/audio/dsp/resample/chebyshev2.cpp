#include "audio/dsp/resample/chebyshev2.h"

#include <algorithm>
#include <cmath>

namespace {

// Maps an analog section n2 s^2 + n1 s + n0 over d2 s^2 + d1 s + d0 with
// s = (1 - 1/z) / (1 + 1/z) and stores it with a0 = 1.
void Bilinear(double n2, double n1, double n0, double d2, double d1, double d0, float* b,
              float* a) {
  const double a0 = d2 + d1 + d0;
  b[0] = static_cast<float>((n2 + n1 + n0) / a0);
  b[1] = static_cast<float>((2.0 * n0 - 2.0 * n2) / a0);
  b[2] = static_cast<float>((n2 - n1 + n0) / a0);
  a[0] = 1.0f;
  a[1] = static_cast<float>((2.0 * d0 - 2.0 * d2) / a0);
  a[2] = static_cast<float>((d2 - d1 + d0) / a0);
}

}  // namespace

void ChebyshevII_Design(int32_t order, float fp, float fs, float attenuationDb, float* b,
                        float* a) {
  const double pi = 4.0 * std::atan(1.0);
  // Equal rates put the stop edge at the Nyquist frequency, where the pre-warp is infinite:
  // keep it just below.
  constexpr float kHighestEdge = 0.499f;
  fs = std::min(fs, kHighestEdge);
  fp = std::min(fp, fs);
  const float wp = static_cast<float>(std::tan(pi * fp));
  const float ws = static_cast<float>(std::tan(pi * fs));
  const double r = static_cast<double>(ws) / wp;
  const double e = std::pow(10.0, attenuationDb / 20.0);
  const double x = std::pow(std::sqrt(e * e - 1.0) + e, 1.0 / order);
  for (int32_t k = 0; k < order / 2; ++k) {
    const double theta = pi * (2 * k + 1) / (2.0 * order);
    const double sigma = std::sin(theta) * (1.0 / x - x) / 2.0;
    const double omega = std::cos(theta) * (1.0 / x + x) / 2.0;
    // The type I pole, inverted and scaled to the stop band; its zero pair on the j axis.
    const double m2 = sigma * sigma + omega * omega;
    const double sp = r * sigma / m2;
    const double op = -r * omega / m2;
    const double z = r / std::cos(theta);
    const double p2 = sp * sp + op * op;
    // (p2 (s^2 + z^2)) / (z^2 (s^2 - 2 sp s + p2)), moved from the pass-band edge 1 to wp.
    const double w = wp;
    Bilinear(p2 / (w * w), 0.0, p2 * z * z, z * z / (w * w), -2.0 * sp * z * z / w, z * z * p2,
             b + 3 * k, a + 3 * k);
  }
}

void BiquadCascade_LoadScaled(float* bOut, float* aOut, const float* bTable, const float* aTable,
                              int32_t sections) {
  for (int32_t s = 0; s < sections; ++s) {
    const float bGain = bTable[6 * s], aGain = aTable[6 * s];
    for (int i = 0; i < 3; ++i) {
      bOut[3 * s + i] = bTable[6 * s + 3 + i] * bGain;
      aOut[3 * s + i] = aTable[6 * s + 3 + i] * aGain;
    }
  }
  if (sections < 1) return;
  const float bTrailing = bTable[6 * sections], aTrailing = aTable[6 * sections];
  for (int i = 0; i < 3; ++i) {
    bOut[3 * (sections - 1) + i] *= bTrailing;
    aOut[3 * (sections - 1) + i] *= aTrailing;
  }
}
