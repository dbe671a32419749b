// 10 to a power, in double, for the gain stages that turn decibels into factors per sample.
// Within a few units in the last place of the exact value over the range of audio gains
// (|x| below 300), so that rounded to float it gives what pow(10.0, x) gives, at a fraction of
// its cost; beyond that range, and for a value that is not a number, it is pow itself.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

inline double Exp10(double x) {
  // 10^x = 2^n e^r with n the nearest whole number to x log2(10) and |r| <= ln(2)/2.
  constexpr double kLog2Of10 = 3.32192809488736234787;
  constexpr double kLn2 = 0.693147180559945309417;
  const double y = x * kLog2Of10;
  if (!(y > -1000.0 && y < 1000.0)) return std::pow(10.0, x);
  // Adding and taking away 1.5 x 2^52 rounds to a whole number without a call (SSE2 has no
  // rounding instruction); ties may go either way, which only moves r within its range.
  constexpr double kRound = 6755399441055744.0;
  const double shifted = y + kRound;
  const double n = shifted - kRound;
  const double r = (y - n) * kLn2;
  // e^r by its series to r^13: the first term left out is below 4e-18 for |r| <= 0.347.
  double p = 1.0 / 6227020800.0;
  p = p * r + 1.0 / 479001600.0;
  p = p * r + 1.0 / 39916800.0;
  p = p * r + 1.0 / 3628800.0;
  p = p * r + 1.0 / 362880.0;
  p = p * r + 1.0 / 40320.0;
  p = p * r + 1.0 / 5040.0;
  p = p * r + 1.0 / 720.0;
  p = p * r + 1.0 / 120.0;
  p = p * r + 1.0 / 24.0;
  p = p * r + 1.0 / 6.0;
  p = p * r + 0.5;
  p = p * r + 1.0;
  p = p * r + 1.0;
  // 2^n made from its exponent bits.
  const uint64_t bits = static_cast<uint64_t>(static_cast<int64_t>(n) + 1023) << 52;
  double scale;
  std::memcpy(&scale, &bits, sizeof(scale));
  return p * scale;
}
