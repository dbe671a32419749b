#include "audio/dsp/kernels/fft.h"

#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr int32_t kFixedPoints = 128;
constexpr int32_t kSineTableSize = 1024;

const std::array<int16_t, kSineTableSize>& SineQ15() {
  static const auto table = [] {
    std::array<int16_t, kSineTableSize> t{};
    for (int32_t k = 0; k < kSineTableSize; ++k) {
      t[k] = static_cast<int16_t>(32767.0 * std::sin(2.0 * std::numbers::pi * k / kSineTableSize));
    }
    return t;
  }();
  return table;
}

// cos and sin of 2 pi m / n for 0 <= m < n, from the quarter-wave table.
inline void CosSin(const RdftSetup* s, int32_t m, float* c, float* sn) {
  const int32_t q = s->n / 4;
  const float* t = s->cosTable;
  const int32_t quadrant = m / q, r = m % q;
  switch (quadrant) {
    case 0:
      *c = t[r];
      *sn = t[q - r];
      break;
    case 1:
      *c = -t[q - r];
      *sn = t[r];
      break;
    case 2:
      *c = -t[r];
      *sn = -t[q - r];
      break;
    default:
      *c = t[q - r];
      *sn = -t[r];
      break;
  }
}

int32_t Reverse(int32_t v, int32_t bits) {
  int32_t r = 0;
  for (int32_t b = 0; b < bits; ++b) r |= ((v >> b) & 1) << (bits - 1 - b);
  return r;
}

// In-place complex FFT of n/2 points stored interleaved in a; sign -1 forward, +1 inverse
// (unnormalised).
void ComplexFft(const RdftSetup* s, float* a, int32_t sign) {
  const int32_t points = s->n / 2;
  const int32_t bits = s->halfLog2;
  for (int32_t i = 0; i < points; ++i) {
    const int32_t j = Reverse(i, bits);
    if (i < j) {
      std::swap(a[2 * i], a[2 * j]);
      std::swap(a[2 * i + 1], a[2 * j + 1]);
    }
  }
  for (int32_t half = 1; half < points; half *= 2) {
    // The twiddle of butterfly j is e^(sign 2 pi i j / (2 half)) = index j n / (2 half) of n.
    const int32_t stride = s->n / (2 * half);
    for (int32_t j = 0; j < half; ++j) {
      float wr, wi;
      CosSin(s, j * stride, &wr, &wi);
      wi *= static_cast<float>(sign);
      for (int32_t k = j; k < points; k += 2 * half) {
        float* x = a + 2 * k;
        float* y = a + 2 * (k + half);
        const float tr = wr * y[0] - wi * y[1];
        const float ti = wr * y[1] + wi * y[0];
        y[0] = x[0] - tr;
        y[1] = x[1] - ti;
        x[0] += tr;
        x[1] += ti;
      }
    }
  }
}

const RdftSetup& Setup128() {
  static const RdftSetup setup = [] {
    RdftSetup s{};
    Rdft_Init(&s, 128);
    return s;
  }();
  return setup;
}

}  // namespace

int32_t BitReverse7(int32_t index) { return Reverse(index, 7); }

int32_t FixedFft128(int16_t* data, int32_t n) {
  if (n != kFixedPoints) return -1;
  const auto& sine = SineQ15();
  for (int32_t s = 1; s <= 7; ++s) {
    const int32_t l = 1 << (s - 1);
    for (int32_t j = 0; j < l; ++j) {
      const int32_t t = j << (10 - s);
      const int32_t wr = sine[t + 256];
      const int32_t wi = -sine[t];
      for (int32_t i = j; i < kFixedPoints; i += 2 * l) {
        int16_t* a = data + 2 * i;
        int16_t* b = data + 2 * (i + l);
        const int32_t br = b[0], bi = b[1];
        const int32_t tr = (wr * br - wi * bi + 1) >> 1;
        const int32_t ti = (wr * bi + wi * br + 1) >> 1;
        const int32_t ar = a[0], ai = a[1];
        a[0] = static_cast<int16_t>(((ar << 14) + tr + 16384) >> 15);
        a[1] = static_cast<int16_t>(((ai << 14) + ti + 16384) >> 15);
        b[0] = static_cast<int16_t>(((ar << 14) - tr + 16384) >> 15);
        b[1] = static_cast<int16_t>(((ai << 14) - ti + 16384) >> 15);
      }
    }
  }
  return 0;
}

int32_t Rdft_Init(RdftSetup* s, int32_t n) {
  if (n < 4 || n > kRdftMaxSize || (n & (n - 1)) != 0) return -1;
  s->n = n;
  int32_t bits = 0;
  while ((1 << bits) < n / 2) ++bits;
  s->halfLog2 = bits;
  for (int32_t m = 0; m <= n / 4; ++m) {
    s->cosTable[m] = static_cast<float>(std::cos(2.0 * std::numbers::pi * m / n));
  }
  s->scale = 2.0f / static_cast<float>(n);
  return 0;
}

void Rdft_Forward(const RdftSetup* s, float* a) {
  const int32_t half = s->n / 2;
  ComplexFft(s, a, -1);
  // Split the half-size spectrum Z into the spectrum X of the real input.
  const float z0r = a[0], z0i = a[1];
  a[0] = z0r + z0i;
  a[1] = z0r - z0i;
  for (int32_t k = 1; k <= half / 2; ++k) {
    const int32_t m = half - k;
    const float zr = a[2 * k], zi = a[2 * k + 1];
    const float yr = a[2 * m], yi = a[2 * m + 1];
    // E = (Z[k] + conj Z[m]) / 2, O = (Z[k] - conj Z[m]) / 2i, X[k] = E + w^k O, w = e^(-2 pi i /
    // n)
    const float er = 0.5f * (zr + yr), ei = 0.5f * (zi - yi);
    const float orr = 0.5f * (zi + yi), oi = -0.5f * (zr - yr);
    float c, sn;
    CosSin(s, k, &c, &sn);
    const float wr = c, wi = -sn;
    const float tr = wr * orr - wi * oi, ti = wr * oi + wi * orr;
    a[2 * k] = er + tr;
    a[2 * k + 1] = -(ei + ti);
    if (m != k) {
      // X[m] = conj X[n/2 + k], and X[n/2 + k] = E - w^k O.
      a[2 * m] = er - tr;
      a[2 * m + 1] = -(-ei + ti);
    }
  }
}

void Rdft_Inverse(const RdftSetup* s, float* a) {
  const int32_t half = s->n / 2;
  const float x0 = a[0], xh = a[1];
  // Z[0] from X[0] and X[n/2]: E = (X0 + Xh) / 2, O = (X0 - Xh) / 2.
  a[0] = 0.5f * (x0 + xh);
  a[1] = 0.5f * (x0 - xh);
  for (int32_t k = 1; k <= half / 2; ++k) {
    const int32_t m = half - k;
    // X[k] = a[2k] - i a[2k+1]; X[m] likewise.
    const float xr = a[2 * k], xi = -a[2 * k + 1];
    const float yr = a[2 * m], yi = -a[2 * m + 1];
    // E = (X[k] + conj X[m]) / 2, O = (X[k] - conj X[m]) w^-k / 2, Z[k] = E + i O.
    const float er = 0.5f * (xr + yr), ei = 0.5f * (xi - yi);
    const float dr = 0.5f * (xr - yr), di = 0.5f * (xi + yi);
    float c, sn;
    CosSin(s, k, &c, &sn);
    const float orr = dr * c - di * sn, oi = dr * sn + di * c;  // times e^(+2 pi i k / n)
    a[2 * k] = er - oi;
    a[2 * k + 1] = ei + orr;
    if (m != k) {
      // Z[m] = E[m] + i O[m] with E[m] = conj E[k] and O[m] = conj O[k].
      a[2 * m] = er + oi;
      a[2 * m + 1] = -ei + orr;
    }
  }
  ComplexFft(s, a, +1);
}

void Rdft128_Forward(float* a) { Rdft_Forward(&Setup128(), a); }
void Rdft128_Inverse(float* a) { Rdft_Inverse(&Setup128(), a); }

void Rdft_Unpack(const float* a, int32_t n, float* re, float* im) {
  const int32_t half = n / 2;
  re[0] = a[0];
  im[0] = 0.0f;
  re[half] = a[1];
  im[half] = 0.0f;
  for (int32_t k = 1; k < half; ++k) {
    re[k] = a[2 * k];
    im[k] = -a[2 * k + 1];
  }
  for (int32_t k = half + 1; k < n; ++k) {
    re[k] = re[n - k];
    im[k] = -im[n - k];
  }
}
