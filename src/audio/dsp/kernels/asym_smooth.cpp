/*
 * A one-pole smoother that resumes from the caller's state and saves it again after the block.
 */
#include "audio/dsp/kernels/asym_smooth.h"

float AsymSmooth_Process(const float* in, float* out, float* previous, float* lastInput,
                         float fallMix, float fallCoef, float riseMix, float riseCoef, int32_t n) {
  float y = *previous;
  for (int32_t i = 0; i < n; ++i) {
    const float x = in[i];
    y = y >= x ? y * fallCoef + x * fallMix : y * riseCoef + x * riseMix;
    out[i] = y;
  }
  // With n of 0, in[n - 1] would read before the block.
  if (n > 0) {
    *previous = y;
    *lastInput = in[n - 1];
  }
  return *lastInput;
}
