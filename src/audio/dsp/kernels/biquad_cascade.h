// A cascade of second-order IIR sections run in place over a block of float samples.
// The rational resampler's anti-alias filter and the capture pre-filter run on it. The caller
// owns the coefficients and the delay memories and keeps them across blocks; no state here.
#pragma once

#include <cstdint>

// Per section s: b[3s], b[3s+1], b[3s+2] are the numerator and a[3s+1], a[3s+2] the
// denominator (a[3s] is 1 and not read). Each delay array keeps three floats per section:
// the current, the previous and the second previous value. Outputs whose magnitude falls
// below 1e-6 become exactly 0, so a silent input ends in exact zeros (no denormals).
// Nothing happens when sections is below 1.
void BiquadCascade_Process(const float* b, const float* a, int32_t sections, float* samples,
                           int32_t count, float* inputDelays, float* outputDelays);
