// First-order smoothing with separate coefficients for falling and rising input: the gain
// smoother of the range controller. Plain function on caller-owned state.
#pragma once

#include <cstdint>

// Per sample: when the previous output is at least the input (falling or holding),
// out = prev x fallCoef + in x fallMix, otherwise out = prev x riseCoef + in x riseMix.
// Afterwards *previous holds the last output and *lastInput the last input, which is also
// returned. n >= 1.
float AsymSmooth_Process(const float* in, float* out, float* previous, float* lastInput,
                         float fallMix, float fallCoef, float riseMix, float riseCoef, int32_t n);
