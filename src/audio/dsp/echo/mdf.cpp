/*
 * Cancels echo with an adaptive filter split into partitions and run in the frequency domain.
 * Mdf_Process pre-emphasises both ends, stores the new far spectrum in a ring, corrects the
 * weights with the error spectrum and step sizes kept from the previous block, and subtracts the
 * echo estimate of the updated weights. It then works out the error spectrum and step sizes that
 * the next block will use. Blocks must therefore arrive in order, after Mdf_Init has set the
 * gains. When the output error stays far above the near signal, Mdf_Reset starts the filter
 * afresh.
 */
#include "audio/dsp/echo/mdf.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/dsp/kernels/fft.h"
#include "audio/dsp/kernels/saturate.h"
#include "platform/object/object.h"

namespace {

constexpr int32_t kN = kMdfWindow;
constexpr int32_t kM = kMdfPartitions;
constexpr float kPreemph = 0.9f;
constexpr float kPreemph32k = 0.5f;
constexpr float kStepGain = 1.1f;
constexpr float kDivergenceEnergy = kN * 1e9f;
constexpr int32_t kDivergenceLimit = 50;

// Forward transform scaled by 1/128 and inverse doubled first, so inverse(forward(v)) = v.
void Forward(const float* in, float* out) {
  for (int32_t i = 0; i < kN; ++i) out[i] = in[i] * (1.0f / kN);
  Rdft128_Forward(out);
}

void Inverse(const float* in, float* out) {
  for (int32_t i = 0; i < kN; ++i) out[i] = 2.0f * in[i];
  Rdft128_Inverse(out);
}

// The far spectrum of `age` blocks ago (0 the newest, up to kM).
inline const float* FarSpectrum(const MdfState* s, int32_t age) {
  const int32_t slot = s->farNewest + age;
  // The ring has kM + 1 slots, one more than the filter has partitions, because GradientStep also
  // needs the spectrum of age kM. With the newest in slot kM, age 1 wraps to slot 0.
  return s->farSpectra[slot > kM ? slot - (kM + 1) : slot];
}

// The real and imaginary parts of four packed bins (eight floats from v).
struct FourBins {
  __m128 re, im;
};

inline FourBins LoadBins(const float* v) {
  const __m128 lo = _mm_loadu_ps(v), hi = _mm_loadu_ps(v + 4);
  // Splits interleaved pairs: places 0, 2, 4, 6 become the real parts and 1, 3, 5, 7 the imaginary
  // parts.
  return {_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)),
          _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))};
}

// v[bin] += (re, im) for four packed bins.
inline void AddBins(float* v, __m128 re, __m128 im) {
  _mm_storeu_ps(v, _mm_add_ps(_mm_loadu_ps(v), _mm_unpacklo_ps(re, im)));
  _mm_storeu_ps(v + 4, _mm_add_ps(_mm_loadu_ps(v + 4), _mm_unpackhi_ps(re, im)));
}

// The echo estimate of the current weights, in the time domain: the sum over partitions of
// the far spectra times the weights. Eight bins at a time stay in registers while the
// partitions are added in their order, each bin with the operations of the plain complex
// product; the two real places (bins 0 and n/2) are summed alone.
void EchoEstimate(const MdfState* s, float* y) {
  // The aligned stores below need this 16-byte alignment; the inputs are read with unaligned
  // loads.
  alignas(16) float sum[kN];
  for (int32_t i = 0; i < kN; i += 16) {
    __m128 re0 = _mm_setzero_ps(), im0 = re0, re1 = re0, im1 = re0;
    for (int32_t j = 0; j < kM; ++j) {
      const float* a = FarSpectrum(s, j) + i;
      const float* b = s->weights[j] + i;
      const FourBins x0 = LoadBins(a), y0 = LoadBins(b);
      const FourBins x1 = LoadBins(a + 8), y1 = LoadBins(b + 8);
      re0 = _mm_add_ps(re0, _mm_sub_ps(_mm_mul_ps(x0.re, y0.re), _mm_mul_ps(x0.im, y0.im)));
      im0 = _mm_add_ps(im0, _mm_add_ps(_mm_mul_ps(x0.re, y0.im), _mm_mul_ps(x0.im, y0.re)));
      re1 = _mm_add_ps(re1, _mm_sub_ps(_mm_mul_ps(x1.re, y1.re), _mm_mul_ps(x1.im, y1.im)));
      im1 = _mm_add_ps(im1, _mm_add_ps(_mm_mul_ps(x1.re, y1.im), _mm_mul_ps(x1.im, y1.re)));
    }
    _mm_store_ps(sum + i, _mm_unpacklo_ps(re0, im0));
    _mm_store_ps(sum + i + 4, _mm_unpackhi_ps(re0, im0));
    _mm_store_ps(sum + i + 8, _mm_unpacklo_ps(re1, im1));
    _mm_store_ps(sum + i + 12, _mm_unpackhi_ps(re1, im1));
  }
  float dc = 0.0f, nyquist = 0.0f;
  for (int32_t j = 0; j < kM; ++j) {
    dc += FarSpectrum(s, j)[0] * s->weights[j][0];
    nyquist += FarSpectrum(s, j)[1] * s->weights[j][1];
  }
  // Places 0 and 1 hold two separate real bins, which the vector loop multiplied as if they were
  // one complex number, so its result there must be overwritten before the inverse transform.
  sum[0] = dc;
  sum[1] = nyquist;
  Inverse(sum, y);
}

// |v[k]|^2 for bins 0..64 of a packed spectrum.
void PowerSpectrum(const float* v, float* p) {
  p[0] = v[0] * v[0];
  p[kN / 2] = v[1] * v[1];
  for (int32_t k = 1; k < kN / 2; ++k) p[k] = v[2 * k] * v[2 * k] + v[2 * k + 1] * v[2 * k + 1];
}

// Sum of squares of each partition's weights, eight partitions at a time in two independent
// chains: each lane adds its own partition's squares in their order, as the plain loop does.
inline __m128 SquaresOfFour(const MdfState* s, int32_t j, int32_t i, __m128 sum) {
  __m128 r0 = _mm_loadu_ps(s->weights[j] + i), r1 = _mm_loadu_ps(s->weights[j + 1] + i);
  __m128 r2 = _mm_loadu_ps(s->weights[j + 2] + i), r3 = _mm_loadu_ps(s->weights[j + 3] + i);
  // After the transpose each lane belongs to one partition and the rows follow bin order, so one
  // addition advances four separate sums.
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  sum = _mm_add_ps(sum, _mm_mul_ps(r0, r0));
  sum = _mm_add_ps(sum, _mm_mul_ps(r1, r1));
  sum = _mm_add_ps(sum, _mm_mul_ps(r2, r2));
  return _mm_add_ps(sum, _mm_mul_ps(r3, r3));
}

// The two later loops take what is left when the partition count is not a multiple of 8 or 4.
void WeightEnergies(const MdfState* s, float* energy) {
  int32_t j = 0;
  for (; j + 8 <= kM; j += 8) {
    __m128 a = _mm_setzero_ps(), b = a;
    for (int32_t i = 0; i < kN; i += 4) {
      a = SquaresOfFour(s, j, i, a);
      b = SquaresOfFour(s, j + 4, i, b);
    }
    _mm_storeu_ps(energy + j, a);
    _mm_storeu_ps(energy + j + 4, b);
  }
  for (; j + 4 <= kM; j += 4) {
    __m128 a = _mm_setzero_ps();
    for (int32_t i = 0; i < kN; i += 4) a = SquaresOfFour(s, j, i, a);
    _mm_storeu_ps(energy + j, a);
  }
  for (; j < kM; ++j) {
    float e = 0.0f;
    for (int32_t i = 0; i < kN; ++i) e += s->weights[j][i] * s->weights[j][i];
    energy[j] = e;
  }
}

// Shares the adaptation out by the size of each partition, so the parts of the echo path that
// carry most of the echo learn fastest. The shares add up to 0.99; with zero weights they are
// equal.
void UpdateProportionalWeights(MdfState* s) {
  float p[kM];
  WeightEnergies(s, p);
  float pmax = 1e-10f;
  for (int32_t j = 0; j < kM; ++j) {
    p[j] = std::sqrt(1e-10f + p[j]);
    pmax = std::max(pmax, p[j]);
  }
  float total = 0.0f;
  for (int32_t j = 0; j < kM; ++j) {
    // A tenth of the largest norm goes to every partition, so small ones keep learning: norms of 3
    // and 1 count as 3.3 and 1.3.
    p[j] += 0.1f * pmax;
    total += p[j];
  }
  for (int32_t j = 0; j < kM; ++j) s->prop[j] = 0.99f * p[j] / (1e-10f + total);
}

// w += g mu conj(x) e for every partition, four bins a step in the plain loop's order of
// operations; the two real places alone.
void GradientStep(MdfState* s) {
  const float* e = s->errorSpectrum;
  for (int32_t j = kM - 1; j >= 0; --j) {
    // The error spectrum dates from the previous block, while the far ring has already moved on by
    // one. Age j + 1 restores the pairing that produced that error.
    const float* x = FarSpectrum(s, j + 1);
    float* w = s->weights[j];
    const float g = s->prop[j];
    // Both real bins are computed before the vector loop, which overwrites their places, and are
    // written back after it.
    const float dc = w[0] + g * s->mu[0] * x[0] * e[0];
    const float nyquist = w[1] + g * s->mu[kN / 2] * x[1] * e[1];
    const __m128 gain = _mm_set1_ps(g);
    for (int32_t k = 0; k < kN / 2; k += 4) {
      const FourBins xb = LoadBins(x + 2 * k), eb = LoadBins(e + 2 * k);
      const __m128 f = _mm_mul_ps(gain, _mm_loadu_ps(s->mu + k));
      const __m128 re = _mm_add_ps(_mm_mul_ps(xb.re, eb.re), _mm_mul_ps(xb.im, eb.im));
      const __m128 im = _mm_sub_ps(_mm_mul_ps(xb.re, eb.im), _mm_mul_ps(xb.im, eb.re));
      AddBins(w + 2 * k, _mm_mul_ps(f, re), _mm_mul_ps(f, im));
    }
    w[0] = dc;
    w[1] = nyquist;
  }
}

// Keeps a partition's impulse response within one frame: the second half in time is zeroed.
void ConstrainPartition(float* w) {
  float t[kN];
  Inverse(w, t);
  for (int32_t i = kN / 2; i < kN; ++i) t[i] = 0.0f;
  Forward(t, w);
}

// Smooths the mean absolute level of near end, echo estimate and far end with a weight of 0.2 per
// block, then derives how far the near end exceeds the echo. The echo level comes from the
// estimate made before this block's weight update.
void UpdateLevels(MdfState* s, const float* y1) {
  float nearSum = 0.0f, echoSum = 0.0f, farSum = 0.0f;
  for (int32_t i = 0; i < kMdfFrame; ++i) {
    nearSum += std::fabs(s->d[i]);
    echoSum += std::fabs(y1[kMdfFrame + i]);
    farSum += std::fabs(s->x[kMdfFrame + i]);
  }
  s->nearLevel = 0.2f * nearSum / kMdfFrame + 0.8f * s->nearLevel;
  s->echoLevel = 0.2f * echoSum / kMdfFrame + 0.8f * s->echoLevel;
  s->farLevel = 0.2f * farSum / kMdfFrame + 0.8f * s->farLevel;
  // Repeating the smoothing for each sample lets the excess settle within a single block, as 0.8
  // to the power of 64 is below 0.000001.
  for (int32_t i = 0; i < kMdfFrame; ++i) {
    if (s->farActivity) {
      // Lifts the near level to at least the echo level, which keeps the excess from going
      // negative.
      if (s->nearLevel < s->echoLevel) s->nearLevel = s->echoLevel;
      s->nearExcess = 0.2f * (s->nearLevel - s->echoLevel) + 0.8f * s->nearExcess;
    } else {
      s->nearExcess = 0.0f;
    }
    s->nearExcessSmoothed = 0.8f * s->nearExcessSmoothed + 0.2f * s->nearExcess;
  }
}

// Energies of one block after the weight update: error, echo estimate, far end and the product of
// error and echo, followed by the power spectra of error and echo.
struct BlockSums {
  float see, syy, sxx, sey;
  float rf[kMdfBins];
  float yf[kMdfBins];
};

// Sets the step size per bin from an estimate of how much echo is left in the error. Large
// leftover echo calls for fast learning, while an error unrelated to the echo, such as near
// speech, calls for slow learning.
void AdaptStepSizes(MdfState* s, BlockSums& b) {
  float xf[kMdfBins];
  PowerSpectrum(FarSpectrum(s, 0), xf);
  const float ss = 0.35f / kM;
  float xfSum = 0.0f, yfSum = 0.0f;
  for (int32_t k = 0; k < kMdfBins; ++k) {
    // The added 1 keeps the power above zero during silence, since it ends up in the divisor of
    // the step size.
    s->farPower[k] = (1.0f - ss) * s->farPower[k] + ss * xf[k] + 1.0f;
    s->residualPower[k] = (1.0f - ss) * s->residualPower[k] + ss * b.rf[k] + 1.0f;
    xfSum += xf[k];
    yfSum += b.yf[k];
  }
  s->farSum = (1.0f - ss) * s->farSum + ss * xfSum + 1.0f;
  s->echoSum = (1.0f - ss) * s->echoSum + ss * yfSum + 1.0f;

  float residualWeight = 1e-5f;
  if (s->farActiveNotLasted == 0 && s->countdown < 10) {
    residualWeight = std::clamp(0.05f * s->farSum / s->echoSum, 0.001f, 0.1f);
  }
  // The floor stops a nearly silent error from blowing up the ratios below.
  const float see = std::max(b.see, 100.0f * kN);

  float pey = 1.0f, pyy = 1.0f;
  const float a = s->spectralSmoothing;
  for (int32_t k = kMdfBins - 1; k >= 0; --k) {
    // Deviations are taken from the old averages, so both lines must come before the averages are
    // updated.
    const float de = b.rf[k] - s->errorSmooth[k];
    const float dy = b.yf[k] - s->echoSmooth[k];
    pey += de * dy;
    pyy += dy * dy;
    s->errorSmooth[k] = (1.0f - a) * s->errorSmooth[k] + a * b.rf[k];
    s->echoSmooth[k] = (1.0f - a) * s->echoSmooth[k] + a * b.yf[k];
  }
  pyy = std::sqrt(pyy);
  pey = pey / pyy;

  // The leak estimate learns in proportion to the echo energy and stands still when there is none.
  // At 16000 Hz beta0 is 0.008 and betaMax 0.002, so the cap is reached once the echo has a
  // quarter of the error's energy.
  const float alpha = std::min(s->beta0 * b.syy, s->betaMax * see) / see;
  s->pyy = (1.0f - alpha) * s->pyy + alpha * pyy;
  s->pey = (1.0f - alpha) * s->pey + alpha * pey;
  s->pyy = std::max(s->pyy, 1.0f);
  // Bounds the leak to 0.005..1, so adaptation never stops completely and the leftover echo is not
  // put above the echo estimate.
  s->pey = std::clamp(s->pey, 0.005f * s->pyy, s->pyy);
  s->leak = s->pey / s->pyy;

  // Takes the larger of two guesses at the echo share of the error: its squared correlation with
  // the echo estimate, or the leak-based energy. The share is then capped at 0.3.
  float rer = std::max(b.sey * b.sey / (see * b.syy + 1.0f),
                       (3.0f * s->leak * b.syy + 0.0002f * b.sxx) / see);
  rer = std::min(rer, 0.3f);
  for (int32_t k = 0; k < kMdfBins; ++k) {
    const float e = b.rf[k] + 1.0f;
    const float r = std::min(s->leak * b.yf[k], 0.3f * e);
    const float g = k <= 4 ? s->stepGainLow : s->stepGainHigh;
    // Mixes the share of this bin with the broadband one. As both are capped at 0.3, the numerator
    // is at most 0.3 * g * e, and after division by e the step stays below 0.3 * g over the far
    // power term.
    s->mu[k] = (0.7f * r + 0.3f * rer * e) * g /
               ((residualWeight * s->residualPower[k] + s->farPower[k]) * e);
  }
}

}  // namespace

MdfState* Mdf_Create() {
  auto* state = static_cast<MdfState*>(VyraAlloc(sizeof(MdfState)));
  // The record is only zeroed here, so its step sizes and gains are 0 until Mdf_Init runs.
  if (state) std::memset(state, 0, sizeof(MdfState));
  return state;
}

int32_t Mdf_Free(MdfState* state) {
  if (!state) return -1;
  VyraFree(state);
  return 0;
}

int32_t Mdf_Init(MdfState* s, int32_t frameSize, int32_t rate) {
  // The buffers have a fixed size, so only a frame of half the window is accepted; on refusal the
  // state is left untouched.
  if (2 * frameSize != kN) return -1;
  std::memset(s, 0, sizeof(MdfState));
  s->frameSize = frameSize;
  s->windowSize = kN;
  s->partitions = kM;
  s->rate = rate;
  s->spectralSmoothing = static_cast<float>(frameSize) / rate;
  s->beta0 = 2.0f * frameSize / rate;
  s->betaMax = 0.5f * frameSize / rate;
  s->preemph = rate == 32000 ? kPreemph32k : kPreemph;
  s->stepGainLow = kStepGain;
  s->stepGainHigh = kStepGain;
  s->pey = 1.0f;
  s->pyy = 1.0f;
  for (float& m : s->mu) m = 1.0f;
  for (float& p : s->prop) p = 0.9f;
  s->farActiveNotLasted = 1;
  s->muteEnable = 1;
  return 0;
}

// Drops what the filter has learned and its signal memory, but keeps the smoothed levels, the
// power averages and the block counter.
void Mdf_Reset(MdfState* s) {
  s->divergenceCount = 0;
  std::memset(s->weights, 0, sizeof(s->weights));
  std::memset(s->farSpectra, 0, sizeof(s->farSpectra));
  s->farNewest = 0;
  // With a zero error spectrum the next GradientStep changes nothing, so the step sizes of 1 set
  // below have no effect until a new error has been measured.
  std::memset(s->errorSpectrum, 0, sizeof(s->errorSpectrum));
  std::memset(s->x, 0, sizeof(s->x));
  for (int32_t k = 0; k < kMdfBins; ++k) {
    s->mu[k] = 1.0f;
    s->errorSmooth[k] = 0.0f;
    s->echoSmooth[k] = 0.0f;
  }
  s->memFar = s->memNear = s->memOut = 0.0f;
  s->pey = s->pyy = 1.0f;
  for (float& p : s->prop) p = 0.9f;
  s->farEndActive = 0;
}

void Mdf_Process(MdfState* s, const int16_t* nearBlock, const int16_t* farBlock,
                 int16_t* residual) {
  constexpr int32_t F = kMdfFrame;
  ++s->blockCounter;
  if (s->resetRequest) {
    Mdf_Reset(s);
    s->resetRequest = 0;
  }
  const float c = s->preemph;
  for (int32_t i = 0; i < F; ++i) {
    s->d[i] = nearBlock[i] - c * s->memNear;
    s->memNear = nearBlock[i];
    // The previous far frame moves to the first half before the next loop overwrites the second.
    // The transform needs both frames to give a linear convolution.
    s->x[i] = s->x[F + i];
  }
  for (int32_t i = 0; i < F; ++i) {
    s->x[F + i] = farBlock[i] - c * s->memFar;
    s->memFar = farBlock[i];
  }
  s->farNewest = s->farNewest == 0 ? kM : s->farNewest - 1;  // over the oldest
  Forward(s->x, s->farSpectra[s->farNewest]);

  float y1[kN];
  EchoEstimate(s, y1);
  float sff = 0.0f;
  for (int32_t i = 0; i < F; ++i) {
    // Only the second half of the estimate is used; the first half contains wrap-around from the
    // circular convolution.
    const float e1 = s->d[i] - y1[F + i];
    sff += e1 * e1;
  }

  UpdateProportionalWeights(s);
  GradientStep(s);
  for (int32_t j = 0; j < kM; ++j) {
    // The constraint costs two transforms, so partition 0 gets it every block and the others take
    // turns: a remainder of 3 selects partition 4. Each of them is reached once in kM - 1 blocks.
    if (j == 0 || j - 1 == s->blockCounter % (kM - 1)) ConstrainPartition(s->weights[j]);
  }

  float y2[kN];
  EchoEstimate(s, y2);
  float e[F];
  BlockSums b{};
  for (int32_t i = 0; i < F; ++i) {
    e[i] = s->d[i] - y2[F + i];
    b.see += e[i] * e[i];
  }

  UpdateLevels(s, y1);

  for (int32_t i = 0; i < F; ++i) {
    // Undoes the pre-emphasis with the same coefficient. The memory keeps the value before
    // saturation, so a clipped sample does not disturb the ones after it.
    const float o = e[i] + c * s->memOut;
    residual[i] = SaturateSample(o);
    s->memOut = o;
  }

  float t[kN] = {};
  // The error goes into the second half behind zeros, matching the part of the window the estimate
  // is valid for.
  std::memcpy(t + F, e, sizeof(e));
  Forward(t, s->errorSpectrum);
  std::memcpy(t + F, y2 + F, sizeof(float) * F);
  float echoSpectrum[kN];
  Forward(t, echoSpectrum);
  PowerSpectrum(s->errorSpectrum, b.rf);
  PowerSpectrum(echoSpectrum, b.yf);

  float sdd = 0.0f;
  for (int32_t i = 0; i < F; ++i) {
    b.sey += e[i] * y2[F + i];
    b.syy += y2[F + i] * y2[F + i];
    sdd += s->d[i] * s->d[i];
    b.sxx += s->x[F + i] * s->x[F + i];
  }

  // An error that is both enormous and over six times the near energy adds the whole limit at
  // once, so the block is muted and the filter reset in the same call. Milder divergence, an error
  // over 100 times the near energy, must last 50 blocks in a row, and one better block clears the
  // count.
  const bool huge =
      sff >= kDivergenceEnergy || b.syy >= kDivergenceEnergy || b.sxx >= kDivergenceEnergy;
  if ((huge && 6.0f * (sdd + 1.0f) < sff) || b.syy < 0.0f || b.sxx < 0.0f || b.see < 0.0f) {
    s->divergenceCount += kDivergenceLimit;
    std::memset(residual, 0, sizeof(int16_t) * F);
  } else if (sff <= 100.0f * (sdd + 1.0f)) {
    s->divergenceCount = 0;
  } else {
    ++s->divergenceCount;
  }

  if (s->divergenceCount < kDivergenceLimit) {
    AdaptStepSizes(s, b);
  } else {
    // Replaces the step-size update, so figures from a diverged block do not enter the running
    // averages.
    Mdf_Reset(s);
  }
}
