// Measurements of coded audio shared by the codec tests.
#pragma once

#include <cmath>
#include <utility>

namespace codec_test {

// The normalised correlation of `out`, delayed by `lag` samples, with `in`.
template <class In, class Out>
double CorrelationAt(const In& in, const Out& out, int lag) {
  double xy = 0, xx = 0, yy = 0;
  for (size_t i = 0; i + lag < out.size() && i < in.size(); ++i) {
    xy += static_cast<double>(in[i]) * out[i + lag];
    xx += static_cast<double>(in[i]) * in[i];
    yy += static_cast<double>(out[i + lag]) * out[i + lag];
  }
  return xy / std::sqrt(xx * yy + 1);
}

// The best normalised correlation of `out` with `in` over the coder's possible delays (0 to
// maxLag samples), and the delay that gives it.
template <class In, class Out>
std::pair<double, int> BestCorrelation(const In& in, const Out& out, int maxLag = 400) {
  double best = -1;
  int bestLag = 0;
  for (int lag = 0; lag < maxLag; ++lag) {
    const double r = CorrelationAt(in, out, lag);
    if (r > best) best = r, bestLag = lag;
  }
  return {best, bestLag};
}

}  // namespace codec_test
