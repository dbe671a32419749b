/*
 * Filters the block in place, one whole section after another, so each section's output is the
 * next one's input. The delay values live in locals during the sample loop and go back to the
 * caller's arrays afterwards.
 */
#include "audio/dsp/kernels/biquad_cascade.h"

#include <cmath>

namespace {
constexpr float kFlushBelow = 1e-6f;
}

void BiquadCascade_Process(const float* b, const float* a, int32_t sections, float* samples,
                           int32_t count, float* inputDelays, float* outputDelays) {
  if (sections < 1 || count < 1) return;
  for (int32_t s = 0; s < sections; ++s) {
    const float b0 = b[3 * s], b1 = b[3 * s + 1], b2 = b[3 * s + 2];
    const float a1 = a[3 * s + 1], a2 = a[3 * s + 2];
    float* xm = inputDelays + 3 * s;
    float* ym = outputDelays + 3 * s;
    float x1 = xm[1], x2 = xm[2], y1 = ym[1], y2 = ym[2];
    float x = xm[0], y = ym[0];
    for (int32_t i = 0; i < count; ++i) {
      x = samples[i];
      y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      // Flushed before y reaches y1, so the feedback terms see the zero too and no tiny tail keeps
      // circulating.
      if (std::fabs(y) < kFlushBelow) y = 0.0f;
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = y;
      samples[i] = y;
    }
    xm[0] = x;
    xm[1] = x1;
    xm[2] = x2;
    ym[0] = y;
    ym[1] = y1;
    ym[2] = y2;
  }
}
