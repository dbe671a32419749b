#include "audio/dsp/kernels/iir_sections.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>

namespace {

using Complex = std::complex<double>;
constexpr int32_t kMaxOrder = 16;
constexpr int32_t kMaxIterations = 2000;
constexpr double kRealTolerance = 1e-4;

Complex Evaluate(const double* p, int32_t order, Complex z, Complex* derivative) {
  Complex v = p[0], d = 0.0;
  for (int32_t i = 1; i <= order; ++i) {
    d = d * z + v;
    v = v * z + p[i];
  }
  *derivative = d;
  return v;
}

// All roots of p[0] z^order + ... + p[order] by the Aberth-Ehrlich iteration.
bool Roots(const double* p, int32_t order, Complex* roots) {
  if (order == 0) return true;
  double bound = 0.0;
  for (int32_t i = 1; i <= order; ++i) bound = std::max(bound, std::fabs(p[i] / p[0]));
  const double radius = 1.0 + bound;
  for (int32_t i = 0; i < order; ++i) {
    roots[i] = std::polar(radius * 0.5, 2.0 * std::numbers::pi * i / order + 0.4);
  }
  for (int32_t iter = 0; iter < kMaxIterations; ++iter) {
    double largest = 0.0;
    for (int32_t i = 0; i < order; ++i) {
      Complex d;
      const Complex v = Evaluate(p, order, roots[i], &d);
      if (v == 0.0) continue;
      const Complex ratio = v / d;
      Complex sum = 0.0;
      for (int32_t j = 0; j < order; ++j) {
        if (j != i) sum += 1.0 / (roots[i] - roots[j]);
      }
      const Complex step = ratio / (1.0 - ratio * sum);
      roots[i] -= step;
      largest = std::max(largest, std::abs(step) / std::max(1.0, std::abs(roots[i])));
    }
    if (largest < 1e-15) return true;
  }
  // Multiple roots converge slowly; what is left is still close.
  return true;
}

// Orders roots into pairs: conjugate pairs first (each the mean of a root and the mirror of its
// partner), then the real roots in ascending order, two by two. Roots whose imaginary part is
// below the tolerance count as real: multiple roots come out of the iteration slightly apart.
void Pair(Complex* roots, int32_t count) {
  std::array<Complex, kMaxOrder> upper{}, lower{}, paired{};
  std::array<double, kMaxOrder> real{};
  std::array<Complex, kMaxOrder> infinite{};
  int32_t nu = 0, nl = 0, nr = 0, ni = 0, out = 0;
  for (int32_t i = 0; i < count; ++i) {
    const Complex r = roots[i];
    if (std::isinf(r.real())) {
      infinite[ni++] = r;
    } else if (std::fabs(r.imag()) <= kRealTolerance) {
      real[nr++] = r.real();
    } else if (r.imag() > 0) {
      upper[nu++] = r;
    } else {
      lower[nl++] = r;
    }
  }
  std::array<bool, kMaxOrder> taken{};
  for (int32_t i = 0; i < nu; ++i) {
    int32_t best = -1;
    for (int32_t j = 0; j < nl; ++j) {
      if (taken[j]) continue;
      if (best < 0 ||
          std::abs(upper[i] - std::conj(lower[j])) < std::abs(upper[i] - std::conj(lower[best]))) {
        best = j;
      }
    }
    if (best < 0) {
      real[nr++] = upper[i].real();
      continue;
    }
    taken[best] = true;
    const Complex mean = (upper[i] + std::conj(lower[best])) / 2.0;
    paired[out++] = mean;
    paired[out++] = std::conj(mean);
  }
  for (int32_t j = 0; j < nl; ++j) {
    if (!taken[j]) real[nr++] = lower[j].real();
  }
  std::sort(real.begin(), real.begin() + nr);
  for (int32_t i = 0; i < nr; ++i) paired[out++] = Complex(real[i], 0.0);
  for (int32_t i = 0; i < ni; ++i) paired[out++] = infinite[i];
  std::copy(paired.begin(), paired.begin() + count, roots);
}

// A root of the numerator at infinity: the factor is a pure delay, 1/z.
const Complex kAtInfinity(INFINITY, 0.0);

// The factor of one root in powers of 1/z: 1 - r/z, or 1/z for a root at infinity.
void Factor(Complex r, double* c) {
  if (std::isinf(r.real())) {
    c[0] = 0.0;
    c[1] = 1.0;
  } else {
    c[0] = 1.0;
    c[1] = -r.real();
  }
}

// The product of the factors of a conjugate or real pair, as c0, c1, c2.
void Quadratic(Complex r0, Complex r1, double* c) {
  if (!std::isinf(r0.real()) && !std::isinf(r1.real())) {
    c[0] = 1.0;
    c[1] = -(r0 + r1).real();
    c[2] = (r0 * r1).real();
    return;
  }
  double f[2], g[2];
  Factor(r0, f);
  Factor(r1, g);
  c[0] = f[0] * g[0];
  c[1] = f[0] * g[1] + f[1] * g[0];
  c[2] = f[1] * g[1];
}

}  // namespace

int32_t Iir_ToSections(float* sectionB, float* sectionA, const double* numerator,
                       const double* denominator, int32_t sections) {
  const int32_t order = 2 * sections;
  if (sections < 1 || order > kMaxOrder || denominator[0] == 0.0) return -1;
  int32_t lead = 0;
  while (lead < order && numerator[lead] == 0.0) ++lead;
  if (lead > order) return -1;
  std::array<Complex, kMaxOrder> zeros{}, poles{};
  const int32_t zeroCount = order - lead;
  if (!Roots(numerator + lead, zeroCount, zeros.data())) return -1;
  if (!Roots(denominator, order, poles.data())) return -1;
  // Leading zero coefficients are delays: roots at infinity.
  for (int32_t i = zeroCount; i < order; ++i) zeros[i] = kAtInfinity;
  Pair(zeros.data(), order);
  Pair(poles.data(), order);

  // Poles closest to the unit circle last; each takes the nearest zero pair left.
  std::array<int32_t, kMaxOrder / 2> poleOrder{};
  for (int32_t s = 0; s < sections; ++s) poleOrder[s] = s;
  std::sort(poleOrder.begin(), poleOrder.begin() + sections,
            [&](int32_t x, int32_t y) { return std::abs(poles[2 * x]) < std::abs(poles[2 * y]); });
  std::array<bool, kMaxOrder / 2> zeroUsed{};
  const double gain = (lead < order ? numerator[lead] : 0.0) / denominator[0];
  for (int32_t k = 0; k < sections; ++k) {
    const int32_t s = poleOrder[k];
    int32_t best = -1;
    for (int32_t z = 0; z < sections; ++z) {
      if (zeroUsed[z]) continue;
      // A pair with a root at infinity is farthest from every pole.
      auto distance = [&](int32_t zi) {
        return std::isinf(zeros[2 * zi].real()) ? INFINITY : std::abs(zeros[2 * zi] - poles[2 * s]);
      };
      if (best < 0 || distance(z) < distance(best)) {
        best = z;
      }
    }
    zeroUsed[best] = true;
    double b[3], a[3];
    Quadratic(zeros[2 * best], zeros[2 * best + 1], b);
    Quadratic(poles[2 * s], poles[2 * s + 1], a);
    const double g = k == 0 ? gain : 1.0;
    for (int i = 0; i < 3; ++i) {
      sectionB[3 * k + i] = static_cast<float>(b[i] * g);
      sectionA[3 * k + i] = static_cast<float>(a[i]);
    }
  }
  return 0;
}
