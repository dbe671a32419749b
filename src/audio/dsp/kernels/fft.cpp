#include "audio/dsp/kernels/fft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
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

int32_t Reverse(int32_t v, int32_t bits) {
  int32_t r = 0;
  for (int32_t b = 0; b < bits; ++b) r |= ((v >> b) & 1) << (bits - 1 - b);
  return r;
}

// The split-radix real transform. Complex data are interleaved (real, imaginary) floats; n
// counts floats, so n/2 complex points. The complex stages compute sum x[j] e^(+2 pi i j k / m);
// the packed real layout follows from that sign.

// Start offsets of the bit-reversal permutation of n floats; returns their count m.
int32_t MakeBitReversalStarts(int32_t n, int32_t* ip) {
  ip[0] = 0;
  int32_t l = n, m = 1;
  while ((m << 3) < l) {
    l >>= 1;
    for (int32_t j = 0; j < m; ++j) ip[m + j] = ip[j] + l;
    m <<= 1;
  }
  return m;
}

inline void SwapComplex(float* a, int32_t i, int32_t j) {
  std::swap(a[i], a[j]);
  std::swap(a[i + 1], a[j + 1]);
}

// Permutes n floats (n/2 complex points) into bit-reversed order with the starts of
// MakeBitReversalStarts.
void BitReverse(int32_t n, const int32_t* ip, float* a) {
  int32_t l = n, m = 1;
  while ((m << 3) < l) {
    l >>= 1;
    m <<= 1;
  }
  const int32_t m2 = 2 * m;
  if ((m << 3) == l) {
    for (int32_t k = 0; k < m; ++k) {
      for (int32_t j = 0; j < k; ++j) {
        int32_t j1 = 2 * j + ip[k];
        int32_t k1 = 2 * k + ip[j];
        SwapComplex(a, j1, k1);
        j1 += m2;
        k1 += 2 * m2;
        SwapComplex(a, j1, k1);
        j1 += m2;
        k1 -= m2;
        SwapComplex(a, j1, k1);
        j1 += m2;
        k1 += 2 * m2;
        SwapComplex(a, j1, k1);
      }
      const int32_t j1 = 2 * k + m2 + ip[k];
      SwapComplex(a, j1, j1 + m2);
    }
  } else {
    for (int32_t k = 1; k < m; ++k) {
      for (int32_t j = 0; j < k; ++j) {
        const int32_t j1 = 2 * j + ip[k];
        const int32_t k1 = 2 * k + ip[j];
        SwapComplex(a, j1, k1);
        SwapComplex(a, j1 + m2, k1 + m2);
      }
    }
  }
}

// nw twiddles: 1, 0, the pair cos(pi/4), cos(pi/4) and cosine/sine pairs of multiples of
// pi/(2 nw) in bit-reversed order.
void MakeTwiddles(int32_t nw, int32_t* ip, float* w) {
  if (nw <= 2) return;
  const int32_t nwh = nw >> 1;
  const double delta = std::numbers::pi / 4.0 / nwh;
  std::array<double, kRdftMaxSize / 4> t{};
  t[0] = 1.0;
  t[1] = 0.0;
  t[nwh] = std::cos(delta * nwh);
  t[nwh + 1] = t[nwh];
  for (int32_t j = 2; j < nwh; j += 2) {
    const double x = std::cos(delta * j), y = std::sin(delta * j);
    t[j] = x;
    t[j + 1] = y;
    t[nw - j] = y;
    t[nw - j + 1] = x;
  }
  for (int32_t j = 0; j < nw; ++j) w[j] = static_cast<float>(t[j]);
  if (nwh > 2) {
    MakeBitReversalStarts(nw, ip);
    BitReverse(nw, ip, w);
  }
}

// nc cosine values of the real post-processing: c[0] = cos(pi/4), c[nc/2] = c[0]/2, and half
// the cosine and sine of multiples of pi/(2 nc) around them.
void MakeCosines(int32_t nc, float* c) {
  if (nc <= 1) return;
  const int32_t nch = nc >> 1;
  const double delta = std::numbers::pi / 4.0 / nch;
  const double c0 = std::cos(delta * nch);
  c[0] = static_cast<float>(c0);
  c[nch] = static_cast<float>(0.5 * c0);
  for (int32_t j = 1; j < nch; ++j) {
    c[j] = static_cast<float>(0.5 * std::cos(delta * j));
    c[nc - j] = static_cast<float>(0.5 * std::sin(delta * j));
  }
}

// The sums and differences of the pairs (j, j + l) and (j + 2l, j + 3l) that open a radix-4
// butterfly: x0 = a + b, x1 = a - b, x2 = c + d, x3 = c - d, as real, imaginary parts.
struct PairSumsOf4 {
  float x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i;
};

inline PairSumsOf4 PairSums(const float* a, int32_t j, int32_t l) {
  const int32_t j1 = j + l, j2 = j1 + l, j3 = j2 + l;
  return {a[j] + a[j1],  a[j + 1] + a[j1 + 1],  a[j] - a[j1],  a[j + 1] - a[j1 + 1],
          a[j2] + a[j3], a[j2 + 1] + a[j3 + 1], a[j2] - a[j3], a[j2 + 1] - a[j3 + 1]};
}

// One radix-4 butterfly of the points at j, j + l, j + 2l, j + 3l, the outputs multiplied by
// w1, w2 and w3 (passed as cosine, sine pairs).
struct Twiddle3 {
  float w1r, w1i, w2r, w2i, w3r, w3i;
};

inline void Butterfly4(float* a, int32_t j, int32_t l, const Twiddle3& w) {
  const int32_t j1 = j + l, j2 = j1 + l, j3 = j2 + l;
  const auto [x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i] = PairSums(a, j, l);
  a[j] = x0r + x2r;
  a[j + 1] = x0i + x2i;
  float yr = x0r - x2r, yi = x0i - x2i;
  a[j2] = w.w2r * yr - w.w2i * yi;
  a[j2 + 1] = w.w2r * yi + w.w2i * yr;
  yr = x1r - x3i;
  yi = x1i + x3r;
  a[j1] = w.w1r * yr - w.w1i * yi;
  a[j1 + 1] = w.w1r * yi + w.w1i * yr;
  yr = x1r + x3i;
  yi = x1i - x3r;
  a[j3] = w.w3r * yr - w.w3i * yi;
  a[j3 + 1] = w.w3r * yi + w.w3i * yr;
}

// The butterfly with unit twiddles.
inline void Butterfly4Plain(float* a, int32_t j, int32_t l) {
  const int32_t j1 = j + l, j2 = j1 + l, j3 = j2 + l;
  const auto [x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i] = PairSums(a, j, l);
  a[j] = x0r + x2r;
  a[j + 1] = x0i + x2i;
  a[j2] = x0r - x2r;
  a[j2 + 1] = x0i - x2i;
  a[j1] = x1r - x3i;
  a[j1 + 1] = x1i + x3r;
  a[j3] = x1r + x3i;
  a[j3 + 1] = x1i - x3r;
}

// The butterfly whose twiddles are e^(i pi/4), i and e^(3 i pi/4) (s = cos(pi/4)).
inline void Butterfly4Eighth(float* a, int32_t j, int32_t l, float s) {
  const int32_t j1 = j + l, j2 = j1 + l, j3 = j2 + l;
  const auto [x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i] = PairSums(a, j, l);
  a[j] = x0r + x2r;
  a[j + 1] = x0i + x2i;
  a[j2] = x2i - x0i;
  a[j2 + 1] = x0r - x2r;
  float yr = x1r - x3i, yi = x1i + x3r;
  a[j1] = s * (yr - yi);
  a[j1 + 1] = s * (yr + yi);
  yr = x3i + x1r;
  yi = x3r - x1i;
  a[j3] = s * (yi - yr);
  a[j3 + 1] = s * (yi + yr);
}

// Twiddles of block k1 of a stage: w2 from the table, w1 and w3 = w1 w2 (as 3 theta) for the
// even block, and the same rotated by a quarter turn of w2 for the odd block.
inline Twiddle3 EvenTwiddles(const float* w, int32_t k1) {
  const int32_t k2 = 2 * k1;
  Twiddle3 t;
  t.w2r = w[k1];
  t.w2i = w[k1 + 1];
  t.w1r = w[k2];
  t.w1i = w[k2 + 1];
  t.w3r = t.w1r - 2 * t.w2i * t.w1i;
  t.w3i = 2 * t.w2i * t.w1r - t.w1i;
  return t;
}

inline Twiddle3 OddTwiddles(const float* w, int32_t k1) {
  const int32_t k2 = 2 * k1;
  Twiddle3 t;
  t.w2r = -w[k1 + 1];
  t.w2i = w[k1];
  t.w1r = w[k2 + 2];
  t.w1i = w[k2 + 3];
  t.w3r = t.w1r - 2 * w[k1] * t.w1i;
  t.w3i = 2 * w[k1] * t.w1r - t.w1i;
  return t;
}

// The first radix-4 stage over groups of 4 complex points.
void FirstStage(int32_t n, float* a, const float* w) {
  Butterfly4Plain(a, 0, 2);
  Butterfly4Eighth(a, 8, 2, w[2]);
  int32_t k1 = 0;
  for (int32_t j = 16; j < n; j += 16) {
    k1 += 2;
    Butterfly4(a, j, 2, EvenTwiddles(w, k1));
    Butterfly4(a, j + 8, 2, OddTwiddles(w, k1));
  }
}

// A middle radix-4 stage whose butterflies span l floats.
void MiddleStage(int32_t n, int32_t l, float* a, const float* w) {
  const int32_t m = l << 2;
  for (int32_t j = 0; j < l; j += 2) Butterfly4Plain(a, j, l);
  for (int32_t j = m; j < l + m; j += 2) Butterfly4Eighth(a, j, l, w[2]);
  int32_t k1 = 0;
  const int32_t m2 = 2 * m;
  for (int32_t k = m2; k < n; k += m2) {
    k1 += 2;
    const Twiddle3 even = EvenTwiddles(w, k1);
    for (int32_t j = k; j < l + k; j += 2) Butterfly4(a, j, l, even);
    const Twiddle3 odd = OddTwiddles(w, k1);
    for (int32_t j = k + m; j < l + (k + m); j += 2) Butterfly4(a, j, l, odd);
  }
}

// Every stage but the last; returns the span of the last.
int32_t EarlyStages(int32_t n, float* a, const float* w) {
  int32_t l = 2;
  if (n > 8) {
    FirstStage(n, a, w);
    l = 8;
    while ((l << 2) < n) {
      MiddleStage(n, l, a, w);
      l <<= 2;
    }
  }
  return l;
}

// Complex transform of bit-reversed data.
void ComplexForward(int32_t n, float* a, const float* w) {
  const int32_t l = EarlyStages(n, a, w);
  if ((l << 2) == n) {
    for (int32_t j = 0; j < l; j += 2) Butterfly4Plain(a, j, l);
  } else {
    for (int32_t j = 0; j < l; j += 2) {
      const int32_t j1 = j + l;
      const float x0r = a[j] - a[j1], x0i = a[j + 1] - a[j1 + 1];
      a[j] += a[j1];
      a[j + 1] += a[j1 + 1];
      a[j1] = x0r;
      a[j1 + 1] = x0i;
    }
  }
}

// The same transform whose last stage conjugates its output: with conjugated input (as the
// real pre-processing leaves it) this is the inverse transform.
void ComplexBackward(int32_t n, float* a, const float* w) {
  const int32_t l = EarlyStages(n, a, w);
  if ((l << 2) == n) {
    for (int32_t j = 0; j < l; j += 2) {
      const int32_t j1 = j + l, j2 = j1 + l, j3 = j2 + l;
      const float x0r = a[j] + a[j1], x0i = -a[j + 1] - a[j1 + 1];
      const float x1r = a[j] - a[j1], x1i = -a[j + 1] + a[j1 + 1];
      const float x2r = a[j2] + a[j3], x2i = a[j2 + 1] + a[j3 + 1];
      const float x3r = a[j2] - a[j3], x3i = a[j2 + 1] - a[j3 + 1];
      a[j] = x0r + x2r;
      a[j + 1] = x0i - x2i;
      a[j2] = x0r - x2r;
      a[j2 + 1] = x0i + x2i;
      a[j1] = x1r - x3i;
      a[j1 + 1] = x1i - x3r;
      a[j3] = x1r + x3i;
      a[j3 + 1] = x1i + x3r;
    }
  } else {
    for (int32_t j = 0; j < l; j += 2) {
      const int32_t j1 = j + l;
      const float x0r = a[j] - a[j1], x0i = -a[j + 1] + a[j1 + 1];
      a[j] += a[j1];
      a[j + 1] = -a[j + 1] - a[j1 + 1];
      a[j1] = x0r;
      a[j1 + 1] = x0i;
    }
  }
}

// Turns the half-size complex spectrum into the packed spectrum of the real input.
void RealPostProcess(int32_t n, float* a, int32_t nc, const float* c) {
  const int32_t m = n >> 1;
  const int32_t ks = 2 * nc / m;
  int32_t kk = 0;
  for (int32_t j = 2; j < m; j += 2) {
    const int32_t k = n - j;
    kk += ks;
    const float wkr = 0.5f - c[nc - kk], wki = c[kk];
    const float xr = a[j] - a[k], xi = a[j + 1] + a[k + 1];
    const float yr = wkr * xr - wki * xi, yi = wkr * xi + wki * xr;
    a[j] -= yr;
    a[j + 1] -= yi;
    a[k] += yr;
    a[k + 1] -= yi;
  }
}

// The inverse of RealPostProcess, leaving the half-size spectrum conjugated.
void RealPreProcess(int32_t n, float* a, int32_t nc, const float* c) {
  a[1] = -a[1];
  const int32_t m = n >> 1;
  const int32_t ks = 2 * nc / m;
  int32_t kk = 0;
  for (int32_t j = 2; j < m; j += 2) {
    const int32_t k = n - j;
    kk += ks;
    const float wkr = 0.5f - c[nc - kk], wki = c[kk];
    const float xr = a[j] - a[k], xi = a[j + 1] + a[k + 1];
    const float yr = wkr * xr + wki * xi, yi = wkr * xi - wki * xr;
    a[j] -= yr;
    a[j + 1] = yi - a[j + 1];
    a[k] += yr;
    a[k + 1] = yi - a[k + 1];
  }
  a[m + 1] = -a[m + 1];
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
  const int32_t nw = n >> 2, nc = n >> 2;
  std::fill(std::begin(s->tables), std::end(s->tables), 0.0f);
  MakeTwiddles(nw, s->work + 2, s->tables);
  MakeCosines(nc, s->tables + nw);
  s->work[0] = nw;
  s->work[1] = nc;
  MakeBitReversalStarts(n, s->work + 2);
  s->scale = 2.0f / static_cast<float>(n);
  return 0;
}

void Rdft_Forward(const RdftSetup* s, float* a) {
  const int32_t n = s->n;
  const float* w = s->tables;
  if (n > 4) {
    BitReverse(n, s->work + 2, a);
    ComplexForward(n, a, w);
    RealPostProcess(n, a, s->work[1], w + s->work[0]);
  } else {
    ComplexForward(n, a, w);
  }
  const float xi = a[0] - a[1];
  a[0] += a[1];
  a[1] = xi;
}

void Rdft_Inverse(const RdftSetup* s, float* a) {
  const int32_t n = s->n;
  const float* w = s->tables;
  a[1] = 0.5f * (a[0] - a[1]);
  a[0] -= a[1];
  if (n > 4) {
    RealPreProcess(n, a, s->work[1], w + s->work[0]);
    BitReverse(n, s->work + 2, a);
    ComplexBackward(n, a, w);
  } else {
    ComplexForward(n, a, w);
  }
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
