#include "audio/dsp/resample/block_resampler.h"

#include <emmintrin.h>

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

namespace {

// The outputs of one chunk: output t lies at place position + t M, in 1/L input samples.
struct ChunkOutputs {
  int64_t position;
  int32_t count;
};

// Output t of the chunk, the taps summed one by one in their order.
inline float ScalarOutput(const BlockResampler* r, const ChunkOutputs& c, int32_t t) {
  const int64_t pos = c.position + static_cast<int64_t>(t) * r->downFactor;
  const auto n = static_cast<int32_t>(pos / r->upFactor);
  const float* coefficients = r->table + (pos % r->upFactor) * r->taps;
  float sum = 0.0f;
  for (int32_t k = 0; k < r->taps; ++k) sum += coefficients[k] * r->work[n + k];
  return sum;
}

// SaturateSample on four lanes: not-a-number gives 0, then the 16-bit range, then truncation.
inline __m128i SaturateSamples(__m128 v) {
  v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
  v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
  const __m128i i = _mm_cvttps_epi32(v);
  return _mm_packs_epi32(i, i);
}

// Outputs t + m L, for m from 0 to 4 kGroups - 1, share their phase and lie M inputs apart: in
// the streams, lane m of a tap reads the element m places after lane 0's. Each lane sums the
// same coefficients over its own inputs, tap by tap in the scalar order, without a fused
// multiply-add, so the sums are the scalar ones bit for bit; the groups of four lanes are
// independent chains of additions, which keeps the adder busy instead of waiting on one chain.
template <int32_t kGroups>
inline void GroupsOfFour(const BlockResampler* r, const ChunkOutputs& c, int32_t t,
                         int32_t streamLength, __m128i (&samples)[kGroups]) {
  const int32_t up = r->upFactor, down = r->downFactor;
  const int64_t pos = c.position + static_cast<int64_t>(t) * down;
  const auto n = static_cast<int32_t>(pos / up);
  const float* coefficients = r->table + (pos % up) * r->taps;
  int32_t stream = n % down, index = n / down;
  __m128 sums[kGroups];
  for (int32_t g = 0; g < kGroups; ++g) sums[g] = _mm_setzero_ps();
  for (int32_t k = 0; k < r->taps; ++k) {
    const float* x = r->streams + stream * streamLength + index;
    const __m128 coefficient = _mm_set1_ps(coefficients[k]);
    for (int32_t g = 0; g < kGroups; ++g) {
      sums[g] = _mm_add_ps(sums[g], _mm_mul_ps(coefficient, _mm_loadu_ps(x + 4 * g)));
    }
    if (++stream == down) {
      stream = 0;
      ++index;
    }
  }
  for (int32_t g = 0; g < kGroups; ++g) samples[g] = SaturateSamples(sums[g]);
}

// Every output t + phase + m L of the lanes, for each of the L phases.
template <int32_t kGroups>
inline void LanesOfEveryPhase(const BlockResampler* r, const ChunkOutputs& c, int32_t t,
                              int32_t streamLength, int16_t* out) {
  const int32_t up = r->upFactor;
  alignas(16) int16_t lanes[8];
  for (int32_t phase = 0; phase < up; ++phase) {
    __m128i samples[kGroups];
    GroupsOfFour<kGroups>(r, c, t + phase, streamLength, samples);
    for (int32_t g = 0; g < kGroups; ++g) {
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), samples[g]);
      for (int32_t j = 0; j < 4; ++j) out[t + phase + (4 * g + j) * up] = lanes[j];
    }
  }
}

// Converts the chunk's inputs to floats once, split into M streams; returns a stream's length.
int32_t FillStreams(BlockResampler* r, int32_t length) {
  const int32_t down = r->downFactor;
  const int32_t streamLength = (length + down - 1) / down;
  for (int32_t s = 0; s < down; ++s) {
    float* to = r->streams + s * streamLength;
    for (int32_t i = s, m = 0; i < length; i += down, ++m) to[m] = r->work[i];
  }
  return streamLength;
}

void ProcessChunk(BlockResampler* r, const ChunkOutputs& c, int32_t chunkLength, int16_t* out) {
  const int32_t up = r->upFactor;
  int32_t t = 0;
  if (r->downFactor <= kBlockResamplerMaxStreams && c.count >= 4 * up) {
    const int32_t streamLength = FillStreams(r, r->taps - 1 + chunkLength);
    for (; t + 16 * up <= c.count; t += 16 * up) LanesOfEveryPhase<4>(r, c, t, streamLength, out);
    for (; t + 4 * up <= c.count; t += 4 * up) LanesOfEveryPhase<1>(r, c, t, streamLength, out);
  }
  for (; t < c.count; ++t) out[t] = SaturateSample(ScalarOutput(r, c, t));
}

}  // namespace

int32_t BlockResampler_Process(BlockResampler* resampler, int16_t* out, const int16_t* in,
                               int32_t inCount) {
  if (!resampler || !out || !in || resampler->upFactor < 1) return -3;
  if (inCount < 0) return -5;
  const int32_t up = resampler->upFactor;
  const int32_t down = resampler->downFactor;
  const int32_t history = resampler->taps - 1;
  int16_t* work = resampler->work;
  int32_t written = 0;
  for (int32_t done = 0; done < inCount;) {
    const int32_t chunk = std::min(kBlockResamplerChunk, inCount - done);
    std::copy_n(in + done, chunk, work + history);
    const int64_t end = static_cast<int64_t>(chunk) * up;
    ChunkOutputs outputs{resampler->position, 0};
    if (outputs.position < end) {
      outputs.count = static_cast<int32_t>((end - outputs.position + down - 1) / down);
    }
    ProcessChunk(resampler, outputs, chunk, out + written);
    written += outputs.count;
    resampler->position =
        static_cast<int32_t>(outputs.position + static_cast<int64_t>(outputs.count) * down - end);
    std::copy_n(work + chunk, history, work);
    done += chunk;
  }
  return written;
}
