/*
 * Runs a recursive filter sample by sample, keeping its state in the caller's two history arrays,
 * so a signal may be split across calls anywhere.
 */
#include "audio/dsp/generator/iir_filter.h"
#include "audio/dsp/kernels/saturate.h"

#include <cstring>

namespace {}  // namespace

void IirFilter_Process(int16_t* out, const int16_t* in, int32_t n, float* yHistory,
                       int16_t* xHistory, const float* b, int32_t nb, const float* a, int32_t na) {
  if (n < 1 || nb < 1 || na < 1) return;
  for (int32_t i = 0; i < n; ++i) {
    const int16_t x = in[i];
    float acc = b[0] * static_cast<float>(x);
    for (int32_t k = 1; k < nb; ++k) acc += b[k] * static_cast<float>(xHistory[k - 1]);
    for (int32_t k = 1; k < na; ++k) acc -= a[k] * yHistory[k - 1];
    if (nb > 1) {
      std::memmove(xHistory + 1, xHistory, sizeof(int16_t) * (nb - 2));
      xHistory[0] = x;
    }
    if (na > 1) {
      std::memmove(yHistory + 1, yHistory, sizeof(float) * (na - 2));
      // The history takes the unrounded float, so truncation and saturation of out never feed back
      // into the recursion.
      yHistory[0] = acc;
    }
    out[i] = SaturateSample(acc);
  }
}
