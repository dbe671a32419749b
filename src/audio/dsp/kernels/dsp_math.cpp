/*
 * Sums 16-bit samples and their products in 64-bit integers or doubles, so the totals do not
 * overflow and rounding to float waits until the end.
 */
#include "audio/dsp/kernels/dsp_math.h"

#include <cmath>

float Dsp_MeanOf(const int16_t* x, int32_t count) {
  if (count < 1) return 0.0f;
  int64_t sum = 0;
  for (int32_t i = 0; i < count; ++i) sum += x[i];
  return static_cast<float>(static_cast<double>(sum) / count);
}

float Dsp_NormCorrAtLag(const int16_t* signal, int32_t lag, int32_t offset) {
  const int16_t* now = signal + offset;
  const int16_t* before = now - lag;
  double cross = 0.0, e0 = 0.0, e1 = 0.0;
  for (int32_t i = 0; i < kCorrelationLength; ++i) {
    cross += static_cast<double>(now[i]) * before[i];
    e0 += static_cast<double>(now[i]) * now[i];
    e1 += static_cast<double>(before[i]) * before[i];
  }
  // A silent window would make the quotient below 0/0.
  if (e0 <= 0.0 || e1 <= 0.0) return 0.0f;
  // Identical windows give 1, sign-inverted ones -1.
  return static_cast<float>(cross / std::sqrt(e0 * e1));
}
