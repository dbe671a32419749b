// A direct-form IIR filter over 16-bit samples with caller-kept histories: the colouring
// filter of the signal generator.
#pragma once

#include <cstdint>

// y[i] = sum over k < nb of b[k] x[i-k] - sum over 1 <= k < na of a[k] y[i-k], in float (a[0]
// is taken as 1). xHistory holds the last nb - 1 inputs and yHistory the last na - 1 outputs,
// most recent first; both are updated. out[i] is y[i] truncated toward zero and saturated to
// 16 bits. out may be in.
void IirFilter_Process(int16_t* out, const int16_t* in, int32_t n, float* yHistory,
                       int16_t* xHistory, const float* b, int32_t nb, const float* a, int32_t na);
