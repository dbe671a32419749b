// Approximately Gaussian noise from a 20-bit linear congruential generator.
// The signal generator's noise modes draw from it; the caller owns the state word.
#pragma once

#include <cstdint>

// One step of the generator: s = (2045 s + 1) mod 2^20. The state stays below 2^20.
uint32_t Lcg20_Next(uint32_t* state);

// Twelve uniform draws s x 2^-20 (0..1), summed, minus 6: an approximately normal value,
// returned as (sum - 6) x deviation + mean. The state keeps the last draw.
float GaussNoise_Next(float mean, float deviation, uint32_t* state);
