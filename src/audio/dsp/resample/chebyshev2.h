// Design of the inverse Chebyshev (type II) low-pass that the rational resampler uses as its
// anti-alias and anti-image filter, and the loader of scaled section tables. Set-up only.
#pragma once

#include <cstdint>

// Designs an order-N low-pass as N/2 second-order sections (an odd order drops its remainder).
// fp and fs are the pass-band and stop-band edges as fractions of the rate at which the filter
// runs (0 < fp < fs < 0.5); the stop band from fs is attenuationDb down. Each section has unity
// gain at DC. Writes b0, b1, b2 and 1, a1, a2 per section.
void ChebyshevII_Design(int32_t order, float fp, float fs, float attenuationDb, float* b, float* a);

// Converts tables of six floats per section (section gain, two unused floats, three
// coefficients) into cascade arrays: each coefficient times its section gain, and the last
// section's coefficients also times the trailing gain that follows the last section.
void BiquadCascade_LoadScaled(float* bOut, float* aOut, const float* bTable, const float* aTable,
                              int32_t sections);
