#include "audio/dsp/agc/pre_filter.h"

#include <array>
#include <cmath>
#include <complex>
#include <numbers>

namespace {

using Complex = std::complex<double>;
constexpr int32_t kPrototypeOrder = 3;  // band-pass order 6
constexpr std::array<int32_t, 6> kRatesHz = {8000, 16000, 24000, 32000, 44100, 48000};

// Multiplies a polynomial in 1/z (c[0] first) by (1 - r/z).
void MultiplyRoot(Complex* c, int32_t& length, Complex r) {
  c[length] = 0.0;
  for (int32_t i = length; i > 0; --i) c[i] -= r * c[i - 1];
  ++length;
}

PreFilterTable Design(int32_t rate) {
  const double pi = std::numbers::pi;
  const double fs = rate;
  // Edges pre-warped for the bilinear transform s = 2 fs (1 - 1/z) / (1 + 1/z).
  const double w1 = 2.0 * fs * std::tan(pi * kPreFilterLowHz / fs);
  const double w2 = 2.0 * fs * std::tan(pi * kPreFilterHighHz / fs);
  const double bandwidth = w2 - w1, centre2 = w1 * w2;

  std::array<Complex, 2 * kPrototypeOrder> poles{};
  for (int32_t k = 0; k < kPrototypeOrder; ++k) {
    const Complex p =
        std::polar(1.0, pi * (2.0 * k + kPrototypeOrder + 1) / (2.0 * kPrototypeOrder));
    // Each low-pass prototype pole becomes two band-pass poles.
    const Complex root = std::sqrt(p * p * bandwidth * bandwidth - 4.0 * centre2);
    const Complex s[2] = {(p * bandwidth + root) / 2.0, (p * bandwidth - root) / 2.0};
    for (int i = 0; i < 2; ++i) poles[2 * k + i] = (2.0 * fs + s[i]) / (2.0 * fs - s[i]);
  }
  // Zeros: three at z = 1 (s = 0) and three at z = -1 (s at infinity).
  std::array<Complex, 7> num{}, den{};
  int32_t nl = 1, dl = 1;
  num[0] = den[0] = 1.0;
  for (int32_t k = 0; k < kPrototypeOrder; ++k) {
    MultiplyRoot(num.data(), nl, 1.0);
    MultiplyRoot(num.data(), nl, -1.0);
  }
  for (const Complex& p : poles) MultiplyRoot(den.data(), dl, p);

  // Unity gain at the centre of the band.
  const double centre = 2.0 * std::atan(std::sqrt(centre2) / (2.0 * fs));
  const Complex zinv = std::polar(1.0, -centre);
  Complex hn = 0.0, hd = 0.0, power = 1.0;
  for (int32_t i = 0; i < 7; ++i) {
    hn += num[i] * power;
    hd += den[i] * power;
    power *= zinv;
  }
  const double gain = 1.0 / std::abs(hn / hd);
  PreFilterTable t{};
  for (int32_t i = 0; i < 7; ++i) {
    t.numerator[i] = num[i].real() * gain;
    t.denominator[i] = den[i].real();
  }
  return t;
}

struct Tables {
  std::array<PreFilterTable, kRatesHz.size()> byRate;
  Tables() {
    for (size_t i = 0; i < kRatesHz.size(); ++i) byRate[i] = Design(kRatesHz[i]);
  }
};

}  // namespace

const PreFilterTable* PreFilterTableForRate(int32_t rate) {
  static const Tables tables;
  for (size_t i = 0; i < kRatesHz.size(); ++i) {
    if (kRatesHz[i] == rate) return &tables.byRate[i];
  }
  return nullptr;
}
