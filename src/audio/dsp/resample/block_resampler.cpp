#include "audio/dsp/resample/block_resampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "audio/dsp/kernels/saturate.h"
#include "audio/dsp/resample/fir_design.h"

namespace {

constexpr int32_t kMinRateHz = 1000;
constexpr int32_t kMaxRateHz = 192000;
constexpr int32_t kMinTaps = 16;
// Taps of one phase per unit of (input rate / lower rate): keeps the transition band, from
// 80 % to 100 % of the lower Nyquist frequency, at about the same width for every ratio.
constexpr double kTapsPerRatio = 44.0;
constexpr double kCutoffOfNyquist = 0.9;
constexpr double kStopBandDb = 70.0;

}  // namespace

int32_t BlockResampler_Init(BlockResampler* resampler, int32_t inRate, int32_t outRate) {
  if (!resampler) return -3;
  resampler->upFactor = 0;
  if (inRate < kMinRateHz || inRate > kMaxRateHz || outRate < kMinRateHz || outRate > kMaxRateHz) {
    return -2;
  }
  const int32_t gcd = std::gcd(inRate, outRate);
  const int32_t up = outRate / gcd;
  const int32_t down = inRate / gcd;
  const double lower = std::min(inRate, outRate);
  const int32_t taps = std::clamp(static_cast<int32_t>(std::ceil(kTapsPerRatio * inRate / lower)),
                                  kMinTaps, kBlockResamplerMaxTaps);
  if (up > kBlockResamplerMaxPhases || up * taps > kBlockResamplerMaxTable) return -2;

  // Phase p interpolates at p / L of an input step behind the middle of its taps; the cutoff
  // is in cycles per input sample. Designed once, at set-up.
  const double cutoff = kCutoffOfNyquist * 0.5 * lower / inRate;
  const double beta = KaiserBetaForAttenuation(kStopBandDb);
  std::vector<double> phase(taps);
  for (int32_t p = 0; p < up; ++p) {
    const double centre = (taps - 1) - taps / 2 + static_cast<double>(p) / up;
    DesignWindowedSinc(phase.data(), taps, cutoff, centre, beta);
    for (int32_t k = 0; k < taps; ++k)
      resampler->table[p * taps + k] = static_cast<float>(phase[k]);
  }
  resampler->inRate = inRate;
  resampler->outRate = outRate;
  resampler->upFactor = up;
  resampler->downFactor = down;
  resampler->taps = taps;
  BlockResampler_Clear(resampler);
  return 0;
}

void BlockResampler_Clear(BlockResampler* resampler) {
  if (!resampler) return;
  resampler->position = 0;
  std::fill(std::begin(resampler->work), std::end(resampler->work), int16_t{0});
}

int32_t BlockResampler_MaxOutput(const BlockResampler* resampler, int32_t inCount) {
  if (!resampler || resampler->upFactor < 1 || inCount < 0) return 0;
  const int64_t steps = static_cast<int64_t>(inCount) * resampler->upFactor;
  return static_cast<int32_t>(steps / resampler->downFactor + 1);
}

int32_t BlockResampler_Process(BlockResampler* resampler, int16_t* out, const int16_t* in,
                               int32_t inCount) {
  if (!resampler || !out || !in || resampler->upFactor < 1) return -3;
  if (inCount < 0) return -5;
  const int32_t up = resampler->upFactor;
  const int32_t down = resampler->downFactor;
  const int32_t taps = resampler->taps;
  const int32_t history = taps - 1;
  int16_t* work = resampler->work;
  int32_t written = 0;
  for (int32_t done = 0; done < inCount;) {
    const int32_t chunk = std::min(kBlockResamplerChunk, inCount - done);
    std::copy_n(in + done, chunk, work + history);
    const int64_t end = static_cast<int64_t>(chunk) * up;
    int64_t pos = resampler->position;
    for (; pos < end; pos += down) {
      // Output at input place n + p / L; work[n + k] is the input n - (taps - 1) + k.
      const auto n = static_cast<int32_t>(pos / up);
      const float* coefficients = resampler->table + (pos % up) * taps;
      float sum = 0.0f;
      for (int32_t k = 0; k < taps; ++k) sum += coefficients[k] * work[n + k];
      out[written++] = SaturateSample(sum);
    }
    resampler->position = static_cast<int32_t>(pos - end);
    std::copy_n(work + chunk, history, work);
    done += chunk;
  }
  return written;
}
