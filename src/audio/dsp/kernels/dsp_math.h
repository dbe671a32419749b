// Small numeric helpers of the capture analysis: a block mean and the normalised correlation
// that the pitch detector searches.
#pragma once

#include <cstdint>

constexpr int32_t kCorrelationLength = 160;

// The mean of count samples as float (0 for none).
float Dsp_MeanOf(const int16_t* samples, int32_t count);

// The normalised correlation of the 160 samples starting at `signal` with the 160 samples that
// start `lag` samples earlier (which the caller must provide); 0 when either is silent.
// `offset` shifts both windows by that many samples.
float Dsp_NormCorrAtLag(const int16_t* signal, int32_t lag, int32_t offset);
