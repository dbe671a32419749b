// Conversion of a direct-form IIR filter into second-order sections, so that filters with
// poles close to the unit circle run without the precision loss of a high-order direct form.
// Set-up only.
#pragma once

#include <cstdint>

// numerator and denominator hold 2 x sections + 1 coefficients (denominator[0] != 0); the
// result has b0, b1, b2 and 1, a1, a2 per section, the overall gain in the first section.
// Complex roots are kept in conjugate pairs; each pole pair gets the zero pair nearest to it.
// Returns 0, or -1 when the roots cannot be found.
int32_t Iir_ToSections(float* sectionB, float* sectionA, const double* numerator,
                       const double* denominator, int32_t sections);
