/*
 * Suppresses residual echo and noise in 20 ms frames by a gain per frequency bin.
 * PostFilter_Process windows the input, transforms it, estimates noise and leftover echo power,
 * turns both into gains on coarse bands, spreads these over the bins, corrects them and
 * resynthesises by overlap-add. PostFilter_Init must succeed first, as it sets the frame size,
 * window and bin limits the rest relies on. Much of the state feeds back: the suppression state,
 * near-speech weight and clean power found in one frame steer the next, so the order of the stages
 * matters.
 */
#include "audio/dsp/suppress/echo_ns_post_filter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include "audio/dsp/kernels/saturate.h"
#include "audio/dsp/suppress/rnn_denoise.h"
#include "platform/object/object.h"

namespace {

constexpr float kEpsilon = 10737.418f;  // energy floor of the noise estimator
// Used as a power, 10^-7: the floor towards which bands dominated by echo may sink.
constexpr float kEchoFloorDb = -70.0f;
constexpr float kDeepGain = 3.1622777e-4f;  // 10^-3.5
constexpr int32_t kMinBandsKept = 3;
constexpr int32_t kLowBands = 6;
// Frames last 20 ms at each supported rate, so this is 10 seconds.
constexpr int32_t kStartupFloorFrames = 500;
constexpr float kStartupFloorDb = -50.0f;
constexpr int32_t kResetCountdownFrames = 50;
constexpr int32_t kPhaseTable = 512;
constexpr int32_t kLsaTable = 512;

// Starts of bands 1 to 22, counted in pairs of bins. At 8000, 16000 and 32000 Hz a bin is 31.25 Hz
// wide, so a pair is 62.5 Hz and start 57 is about 3560 Hz.
constexpr int32_t kBandStarts8k[22] = {2,  3,  4,  6,  7,  8,  10, 11, 13, 14, 16,
                                       18, 20, 22, 25, 28, 31, 35, 39, 44, 50, 57};
constexpr int32_t kBandStarts16k[22] = {2,  4,  5,  7,  8,  10, 12, 14, 16, 18, 21,
                                        24, 27, 31, 36, 41, 48, 56, 66, 77, 91, 108};
constexpr int32_t kBandStarts32k[22] = {2,  4,  6,  8,  10, 12, 14, 16,  19,  22,  26,
                                        30, 35, 41, 49, 58, 70, 85, 103, 125, 154, 195};

// One row per suppression level, found at index level + 2. The sub-window is in frames: a shorter
// one lets the noise estimate follow rising noise sooner.
struct NsLevelRow {
  float floorDb;
  int32_t subWindow;
  float noiseFactor;
  float presenceThreshold;
};
constexpr NsLevelRow kNsLevels[6] = {{-12, 50, 0.8f, 1.6f}, {-12, 30, 0.8f, 1.6f},
                                     {-12, 15, 0.8f, 1.6f}, {-17, 15, 1.0f, 2.0f},
                                     {-18, 12, 1.2f, 2.2f}, {-20, 10, 1.4f, 2.4f}};

// The exponential integral E1(x) for x > 0.
double ExpIntegral(double x) {
  // Below 1 the power series converges quickly: term holds (-x)^k / k! and the sum takes term / k.
  if (x < 1.0) {
    double sum = 0.0, term = 1.0;
    for (int32_t k = 1; k < 60; ++k) {
      term *= -x / k;
      sum += term / k;
    }
    return -0.57721566490153286 - std::log(x) - sum;
  }
  // From 1 upwards the continued fraction replaces the series, whose alternating terms would
  // cancel for large x.
  double f = 0.0;  // continued fraction, evaluated from the tail
  for (int32_t k = 60; k >= 1; --k) f = k / (1.0 + k / (x + f));
  return std::exp(-x) / (x + f);
}

// Entry i holds exp(E1(v) / 2) for v = 0.01 * (i + 1), covering 0.01 to 5.12. It is built on the
// first call and then shared by all instances.
const float* LsaTable() {
  static const auto table = [] {
    std::array<float, kLsaTable> t{};
    for (int32_t i = 0; i < kLsaTable; ++i) {
      t[i] = static_cast<float>(std::exp(0.5 * ExpIntegral(0.01 * (i + 1))));
    }
    return t;
  }();
  return table.data();
}

// Cosine and sine interleaved: entry i sits at 2 * i and 2 * i + 1.
const std::array<float, 2 * kPhaseTable>& PhaseTable() {
  static const auto table = [] {
    std::array<float, 2 * kPhaseTable> t{};
    for (int32_t i = 0; i < kPhaseTable; ++i) {
      t[2 * i] = static_cast<float>(std::cos(2.0 * std::numbers::pi * i / kPhaseTable));
      t[2 * i + 1] = static_cast<float>(std::sin(2.0 * std::numbers::pi * i / kPhaseTable));
    }
    return t;
  }();
  return table;
}

// A linear congruential generator cut to 31 bits, so seed >> 25 lies in 0..63 and seed >> 24 in
// 0..127.
uint32_t NextSeed(uint32_t s) { return (s * 69069u + 1u) & 0x7fffffffu; }

// For powers, not amplitudes. The callers keep the argument above zero, as the logarithm of zero
// would spread an infinity through the smoothed state.
float Db10(float v) { return 10.0f * std::log10(v); }

// Rounds to the nearest bin: 500 Hz at 16000 Hz with 512 points is bin 16.
int32_t BinOf(const EchoNsPostFilter* f, float hz) {
  return static_cast<int32_t>(std::lround(f->fftSize * hz / f->rate));
}

void SetupBands(EchoNsPostFilter* f) {
  int32_t starts[23];
  const int32_t* table = f->rate == 8000    ? kBandStarts8k
                         : f->rate == 16000 ? kBandStarts16k
                         : f->rate == 32000 ? kBandStarts32k
                                            : nullptr;
  for (int32_t b = 0; b < 22; ++b) {
    if (table) {
      starts[b + 1] = table[b];
    } else {  // the 32 kHz layout, moved to this rate's pair spacing
      // Goes through Hz: start 6 is 375 Hz, which at 24000 Hz with 512 points (93.75 Hz per pair)
      // becomes pair 4.
      const float hz = kBandStarts32k[b] * 62.5f;
      starts[b + 1] =
          std::max(b + 1, static_cast<int32_t>(std::lround(hz * f->fftSize / (2.0f * f->rate))));
      starts[b + 1] = std::max(starts[b + 1], starts[b] + (b ? 1 : 0));
    }
  }
  starts[0] = 0;
  // The bin count is odd, so the last pair holds a single bin: 257 bins make 129 pairs.
  f->pairs = (f->bins + 1) / 2;
  for (int32_t i = 0; i < f->pairs; ++i) {
    int32_t b = 0;
    while (b < 22 && i >= starts[b + 1]) ++b;
    const int32_t from = starts[b], to = b < 22 ? starts[b + 1] : f->pairs;
    f->pairBand[i] = b;
    // The weight falls from 1 at the band's start towards 0 at the next band's start. At 16000 Hz
    // band 1 covers pairs 2 and 3, so pair 3 gives half its power to band 1 and half to band 2.
    f->pairWeight[i] =
        1.0f - static_cast<float>(i - from) / static_cast<float>(std::max(1, to - from));
  }
}

// Adds up power with overlapping triangular weights; the two shares of a pair sum to 1, except
// that the last band has no neighbour and its remainder is dropped.
void ToBands(const EchoNsPostFilter* f, const float* bins, float* bands) {
  std::fill(bands, bands + kPostFilterBands, 0.0f);
  for (int32_t i = 0; i < f->pairs; ++i) {
    float v = bins[2 * i];
    if (2 * i + 1 < f->bins) v += bins[2 * i + 1];
    const int32_t b = f->pairBand[i];
    bands[b] += f->pairWeight[i] * v;
    if (b + 1 < kPostFilterBands) bands[b + 1] += (1.0f - f->pairWeight[i]) * v;
  }
}

void ToBins(const EchoNsPostFilter* f, const float* bands, float* bins) {
  for (int32_t i = 0; i < f->pairs; ++i) {
    const int32_t b = f->pairBand[i];
    const float w = f->pairWeight[i];
    // Interpolates between neighbouring band gains. Past the last band the neighbour counts as 0,
    // so gains fade towards the top of the spectrum.
    const float g = w * bands[b] + (1.0f - w) * (b + 1 < kPostFilterBands ? bands[b + 1] : 0.0f);
    bins[2 * i] = g;
    if (2 * i + 1 < f->bins) bins[2 * i + 1] = g;
  }
}

// Works on a copy because nth_element reorders its input. With an even count it returns the upper
// of the two middle values: of four, the third smallest.
float Median(const float* v, int32_t from, int32_t to) {
  if (to <= from) return 0.0f;
  float tmp[kPostFilterMaxBins];
  const int32_t n = to - from;
  std::copy(v + from, v + to, tmp);
  std::nth_element(tmp, tmp + n / 2, tmp + n);
  return tmp[n / 2];
}

float MeanOf(const float* v, int32_t from, int32_t to) {
  if (to <= from) return 0.0f;
  float s = 0.0f;
  for (int32_t k = from; k < to; ++k) s += v[k];
  return s / (to - from);
}

// Windowed transform of a block into its power spectrum; the packed spectrum stays in `spectrum`.
void Analyse(const EchoNsPostFilter* f, const float* block, float* spectrum, float* power) {
  for (int32_t i = 0; i < f->fftSize; ++i) spectrum[i] = block[i] * f->window[i];
  Rdft_Forward(&f->rdft, spectrum);
  // The packed spectrum keeps the two purely real bins, DC and Nyquist, in slots 0 and 1; real and
  // imaginary parts of bin k follow at 2k and 2k + 1.
  power[0] = spectrum[0] * spectrum[0];
  power[f->bins - 1] = spectrum[1] * spectrum[1];
  for (int32_t k = 1; k < f->bins - 1; ++k) {
    power[k] = spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1];
  }
}

// Runs the neural suppressor on the two halves of the frame and averages their gains.
// PostFilter_Process calls it at 16000 Hz only.
void RunSuppressor(EchoNsPostFilter* f, const int16_t* near) {
  for (int32_t i = 0; i < f->frameLength; ++i) {
    f->seed = NextSeed(f->seed);
    // Adds 0 to 63 of pseudo-random offset to each sample, so even an all-zero frame does not
    // reach the suppressor as exact silence.
    f->rnnBuffer[i] = SaturateSample(int32_t{near[i]} + static_cast<int32_t>(f->seed >> 25));
  }
  float half[kPostFilterRnnBins];
  std::fill(f->rnnGains, f->rnnGains + kPostFilterRnnBins, 0.0f);
  for (int32_t h = 0; h < 2; ++h) {
    RnnDenoise_ProcessFrame(f->rnn, f->rnnBuffer + h * kRnnFrame, half);
    for (int32_t k = 0; k < kPostFilterRnnBins; ++k) f->rnnGains[k] += 0.5f * half[k];
  }
}

// The suppressor's gains are 50 Hz apart. At 16000 Hz bin 4 is 125 Hz: 2.5 + 0.495 truncates to 2,
// so halves round down. Frequencies above the last gain use the last one.
float RnnGainAt(const EchoNsPostFilter* f, int32_t k) {
  const auto i =
      static_cast<int32_t>(k * (static_cast<float>(f->rate) / f->fftSize) / 50.0f + 0.495f);
  return f->rnnGains[std::min(i, kPostFilterRnnBins - 1)];
}

// Adding the echo estimate back to the near signal restores the level before cancellation; the
// ratio of the two energies in dB is the echo reduction achieved.
void EchoLevel(EchoNsPostFilter* f, const int16_t* near, const int16_t* echo) {
  float en = 1e-10f, em = 1e-10f;
  for (int32_t i = 0; i < f->frameLength; ++i) {
    const float n = near[i], m = static_cast<float>(near[i]) + echo[i];
    en += n * n;
    em += m * m;
  }
  f->nearEnergy = 0.7f * f->nearEnergy + 0.3f * en;
  f->micEnergy = 0.7f * f->micEnergy + 0.3f * em;
  f->erle = std::min(30.0f, Db10(f->micEnergy) - Db10(f->nearEnergy));
  // A negative value takes effect at once and doubled, while a positive one builds up slowly: from
  // 0 with a steady 20 dB the smoothed value passes the 6 dB limit on the fourth frame.
  f->erleSmoothed = f->erle < 0.0f ? 2.0f * f->erle : 0.9f * f->erleSmoothed + 0.1f * f->erle;
  f->echoFlag = f->erleSmoothed > 6.0f ? 1 : 0;
}

// Predicts the echo power per bin from three versions of the echo signal: as given, softly clipped
// and rectified. The last two contain harmonics that the plain estimate lacks, so they can cover
// distortion in the echo path.
void EchoSpectrum(EchoNsPostFilter* f, const int16_t* echo, float* e) {
  const int32_t m = f->ramp, n = f->fftSize;
  for (int32_t i = 0; i < f->frameLength; ++i) {
    const float y = echo[i];
    f->echoBlock[m + i] = y;
    // Small samples are about doubled and large ones compressed: 10000 becomes 11344, while 32767
    // becomes 18724.
    f->clipBlock[m + i] = 2.0f * std::trunc(32767.0f * y / (2.5f * std::fabs(y) + 32767.0f));
    f->rectBlock[m + i] = std::fabs(y);
  }
  float spectrum[kPostFilterMaxFft], y[kPostFilterMaxBins], c[kPostFilterMaxBins],
      r[kPostFilterMaxBins];
  Analyse(f, f->echoBlock, spectrum, y);
  Analyse(f, f->clipBlock, spectrum, c);
  Analyse(f, f->rectBlock, spectrum, r);
  (void)n;
  // At rates above 16000 Hz the 7 to 8 kHz range is raised tenfold in power, then 8 to 9 kHz takes
  // at least its mirror image about 8 kHz. At 32000 Hz bin 260 is compared with bin 252. The raise
  // must come first, since the mirror reads the raised values.
  if (f->rate > 16000) {
    for (int32_t k = f->b7000 - 1; k < std::min(f->b8000, f->bins); ++k) y[k] *= 10.0f;
    const int32_t b8 = BinOf(f, 8000.0f);
    for (int32_t k = b8 + 1; k < std::min(f->b9000, f->bins); ++k) {
      const int32_t mirror = 2 * b8 - k;
      if (mirror >= 0) y[k] = std::max(y[k], y[mirror]);
    }
  }
  // The weaker the measured cancellation, the more the distortion spectra count.
  float over = f->erleSmoothed < 0.0f    ? 2.0f
               : f->erleSmoothed < 5.0f  ? 0.6f
               : f->erleSmoothed < 10.0f ? 0.4f
                                         : 0.2f;
  const int32_t countdown = f->in.decisionCountdown;
  // The state was set by EchoClamp in the previous frame. Higher states scale the distortion share
  // down, and state 4 drops it, leaving the plain echo spectrum.
  switch (f->suppressionState) {
    case 0:
      over *= countdown >= 11 ? 4.0f : 2.0f;
      break;
    case 1:
      break;
    case 2:
      over *= countdown == 0 ? 0.5f : 0.9f;
      break;
    case 3:
      over *= countdown == 0 ? 0.04f : 0.2f;
      break;
    default:
      over = 0.0f;
      break;
  }
  const int32_t b3000 = f->b3000;
  // Above 3 kHz the weight grows again: a reduction of 7 dB gives 0.4, state 0 with a countdown of
  // 11 makes it 1.6, and suppression mode 0 makes it 6.4 for the high bins.
  const float high = over * (f->suppressionMode != 0 ? 2.0f : 4.0f);
  for (int32_t k = 0; k < f->bins; ++k) {
    // The first 16 bins, below 500 Hz at 31.25 Hz per bin, ignore the distortion spectra.
    if (k < 16) {
      e[k] = y[k];
    } else {
      const float factor = k <= b3000 ? over : high;
      e[k] = std::max(y[k], std::max(factor * c[k], factor * r[k]));
    }
  }
}

// Minimum statistics with optimal smoothing; writes the noise estimate handed on.
void NoiseEstimate(EchoNsPostFilter* f, const float* p, float* noiseOut) {
  const int32_t nb = f->bins;
  // The tracker starts after five frames with signal, or at the tenth frame at the latest, so that
  // leading silence is not learned as the noise level straight away.
  if (!f->estimatorRunning) {
    float sum = 0.0f;
    for (int32_t k = 5; k < nb; ++k) sum += p[k];
    if (sum > 100.0f) ++f->startupCount;
    if (f->frameCounter >= 10 || f->startupCount >= 5) f->estimatorRunning = 1;
  }
  if (!f->estimatorRunning) {
    // Until then the largest power seen serves as both the starting level and the noise handed on.
    for (int32_t k = 0; k < nb; ++k) {
      f->smoothedPower[k] = std::max(f->smoothedPower[k], p[k]);
      f->minimum[k] = std::max(f->minimum[k], p[k]);
      noiseOut[k] = f->minimum[k];
    }
    return;
  }
  float* pf = f->freqSmoothed;
  pf[0] = 0.5f * p[0] + 0.25f * p[1];
  pf[nb - 1] = 0.5f * p[nb - 1] + 0.25f * p[nb - 2];
  for (int32_t k = 1; k < nb - 1; ++k) pf[k] = 0.25f * p[k - 1] + 0.5f * p[k] + 0.25f * p[k + 1];

  float sumS = 0.0f, sumPf = 0.0f;
  for (int32_t k = f->b100; k < nb; ++k) {
    sumS += f->smoothedPower[k];
    sumPf += pf[k];
  }
  const float ratio = sumS / std::max(sumPf, kEpsilon) - 1.0f;
  // Loosens the smoothing when the smoothed total has drifted from the current one. If it is twice
  // as high, ratio is 1 and the target would be 0.5, which the floor lifts to 0.7.
  f->alphaC = 0.7f * f->alphaC + 0.3f * std::max(0.7f, 1.0f / (1.0f + ratio * ratio));
  for (int32_t k = 0; k < nb; ++k) {
    const float r = f->minRatio[k] - 1.0f;
    // Smooths heavily while a bin sits at its minimum (ratio 1) and lightly once it rises: at
    // ratio 4 the divisor is 10 and the floor of 0.3 applies. minRatio still holds the previous
    // frame's value.
    const float alpha = std::max(0.3f, f->alphaMax * f->alphaC / (1.0f + r * r));
    f->smoothedPower[k] = alpha * f->smoothedPower[k] + (1.0f - alpha) * pf[k];
  }

  float* current = f->subMinimum[f->subIndex];
  for (int32_t k = 0; k < nb; ++k) {
    f->localMin[k] = 0;
    // Minima are stored at twice the smoothed power, since the minimum of a fluctuating power lies
    // below its mean.
    if (current[k] > 2.0f * f->smoothedPower[k]) {
      current[k] = 2.0f * f->smoothedPower[k];
      f->localMin[k] = 1;
    }
    if (f->subFrameCount > 1) {
      if (f->localMin[k]) f->minMark[k] = 1;
      f->minimum[k] = std::min(f->minimum[k], current[k]);
    }
  }
  // Closing a sub-window takes the minimum over all the slots, then reuses the oldest slot. Noise
  // that rises is thus accepted only after the older, lower slots have been overwritten.
  if (f->subFrameCount >= f->subWindowLength) {
    for (int32_t k = 0; k < nb; ++k) {
      // A minimum reached on the closing frame may still be falling, so it does not count as a
      // settled one.
      if (f->localMin[k]) f->minMark[k] = 0;
      float m = f->subMinimum[0][k];
      for (int32_t j = 1; j < kPostFilterSubWindows; ++j) m = std::min(m, f->subMinimum[j][k]);
      f->minimum[k] = m;
      // A settled minimum less than 20% above the overall one replaces it, which lets the estimate
      // climb without waiting for the full window.
      if (f->minMark[k] && current[k] > m && current[k] < 1.2f * m) f->minimum[k] = current[k];
      f->minMark[k] = 0;
    }
    f->subIndex = (f->subIndex + 1) % kPostFilterSubWindows;
    std::fill(f->subMinimum[f->subIndex], f->subMinimum[f->subIndex] + nb, 1e32f);
    f->subFrameCount = 1;
  } else {
    ++f->subFrameCount;
  }

  const float thr = f->presenceThreshold;
  for (int32_t k = 0; k < nb; ++k) {
    f->minimum[k] = std::min(f->smoothedPower[k], f->minimum[k]);
    const float r =
        std::clamp(f->smoothedPower[k] / std::max(f->minimum[k], kEpsilon), 0.01f, 100.0f);
    f->minRatio[k] = r;
    float presence = 1.0f;
    if (r > thr) {
      // presence here is 1 for a bin near its minimum and 0 for one above the threshold.
      presence = 0.0f;
    } else if (r >= 0.8f) {
      presence = (thr - r) / (thr - 0.8f);
    }
    // With threshold 2.4 and r = 1.6 presence is 0.5 and a is 0.925. Above the threshold a is 1
    // and the noise estimate stands still, so speech does not leak into it.
    const float a = 0.85f + 0.15f * (1.0f - std::min(0.99f, presence));
    f->noise[k] = a * f->noise[k] + (1.0f - a) * f->smoothedPower[k];
    // The level's factor scales the handed-on value only; the stored estimate stays unscaled, or
    // the factor would build up from frame to frame.
    noiseOut[k] = f->noise[k] * f->noiseFactor;
  }
}

// Keeps a slow background level for the gain floors and the comfort noise. floorB holds the lowest
// power of the current period and floorA moves a tenth of the way to it when the period ends.
// Reads smoothedPower, so it must follow NoiseEstimate.
void LongTermFloors(EchoNsPostFilter* f) {
  const float* s = f->smoothedPower;
  if (f->frameCounter <= 10) {
    for (int32_t k = 0; k < f->bins; ++k) {
      f->floorA[k] = 0.9f * f->floorA[k] + 0.1f * s[k];
      f->floorB[k] = 0.9f * f->floorB[k] + 0.1f * s[k];
    }
  }
  ++f->periodCounter;
  // 400 frames are 8 seconds, 1000 frames 20 seconds.
  const int32_t period = f->frameCounter >= 1000 ? 1000 : f->frameCounter >= 10 ? 400 : 200;
  if (f->periodCounter > period) {
    for (int32_t k = 0; k < f->bins; ++k) {
      f->floorA[k] = 0.9f * f->floorA[k] + 0.1f * f->floorB[k];
      f->floorB[k] = s[k];
    }
    f->periodCounter = 0;
  }
  for (int32_t k = 0; k < f->bins; ++k) {
    // Downwards both react within the frame: floorA by a tenth of the gap, floorB completely.
    if (f->floorA[k] > s[k]) f->floorA[k] = 0.9f * f->floorA[k] + 0.1f * s[k];
    if (f->floorB[k] > s[k]) f->floorB[k] = s[k];
  }
}

void ResidualEcho(EchoNsPostFilter* f, const float* p, const float* e, const float* noise,
                  float* re) {
  const int32_t state = f->suppressionState;
  const float cap0 = state == 3 ? 8.0f : state == 4 ? 4.0f : 64.0f;
  float d[kPostFilterMaxBins];
  for (int32_t k = 0; k < f->bins; ++k) {
    float& es = f->echoSmoothed[k];
    // From 500 Hz up the estimate decays by 2% a frame, so a reverberant tail stays covered after
    // the echo has stopped. Clipping it to the input in the next line keeps that memory from
    // exceeding what was heard.
    es = k >= f->b500 && f->nearWeight > 0.0f ? 0.02f * e[k] + 0.98f * es : e[k];
    es = std::min(p[k], es);
    d[k] = std::max(e[k], es);
  }
  float sumP = 0.0f, sumR = 0.0f, sumN = 0.0f;
  for (int32_t k = f->b100; k < f->b1500; ++k) {
    const float q = std::min(cap0, p[k] / (d[k] + 1e-10f));
    // Power left after removing the echo estimate scaled by up to cap0. It is zero where the
    // scaled estimate explains the whole input.
    f->residualSmoothed[k] = 0.15f * (p[k] - d[k] * q) + 0.85f * f->residualSmoothed[k];
    f->inputSmoothed[k] = 0.15f * p[k] + 0.85f * f->inputSmoothed[k];
    sumP += p[k];
    sumR += f->residualSmoothed[k] / (f->inputSmoothed[k] + 1e-10f) * p[k];
    sumN += noise[k];
  }
  f->sumInput = 0.9f * f->sumInput + 0.1f * sumP;
  f->sumResidual = 0.9f * f->sumResidual + 0.1f * sumR;
  f->sumNoise = 0.9f * f->sumNoise + 0.1f * sumN;
  // Silence in 100..1500 Hz leaves no residual share to measure, not an undefined one.
  const float rho = f->sumInput > 0.0f ? f->sumResidual / f->sumInput : 0.0f;
  const float eta =
      f->sumResidual / std::max(f->sumNoise, 1000.0f * static_cast<float>(f->b1500 - f->b100));
  const float x = Db10(std::max(rho, 1e-10f));
  float cap;
  // The smaller that share, the more the echo estimate may be scaled up. At rho = 0.1, x is -10:
  // states 3 and 4 allow about 2, the others about 4. A residual well above the noise points to
  // near speech, and the limit is lowered to protect it.
  if (state == 3 || state == 4) {
    cap = std::clamp(std::pow(10.0f, (-0.75f * x - 4.5f) / 10.0f), 1.0f, 4.0f);
    if (rho > 0.1f && eta > 43.0f) cap = std::min(cap, 2.0f);
  } else {
    cap = std::clamp(std::pow(10.0f, (-1.5f * x - 9.0f) / 10.0f), 2.0f, 64.0f);
    if (rho > 0.1f && eta > 43.0f) cap = std::min(cap, 4.0f);
  }
  // After PostFilter_NoteFilterReset the measured shares are not relied on and the widest limit
  // applies. The count goes down only on frames that have an echo signal.
  if (f->resetCountdown > 0) {
    cap = cap0;
    --f->resetCountdown;
  }
  // Equals the smaller of cap * d and p, so the residual echo does not exceed the input.
  for (int32_t k = 0; k < f->bins; ++k) re[k] = std::min(cap, p[k] / (d[k] + 1e-10f)) * d[k];
}

// Raises the noise by the suppressor's gains (middleware mode).
void RaiseNoiseBySuppressor(const EchoNsPostFilter* f, const float* p, bool hasEcho, float* noise) {
  // Acts only while a decision is held or the canceller is active enough.
  if (!(f->in.heldDecision || f->in.cancellerActivity >= 0.6f)) return;
  for (int32_t k = 0; k < f->bins; ++k) {
    const float g = RnnGainAt(f, k);
    if (g >= 0.3f) continue;
    if (k < 16) {
      // nearWeight is 0.8 while near speech is held, so the low bins are then left alone.
      if (hasEcho && f->nearWeight < 0.85f) continue;
      noise[k] = std::max(noise[k], 0.81f * p[k]);
    } else {
      // A suppressor gain of 0.2 gives 0.96 squared, raising the noise to 92% of the input power,
      // which BandGains then turns into a low gain. The noise is never lowered here.
      const float gg = 1.0f - g * g;
      noise[k] = std::max(noise[k], gg * gg * p[k]);
    }
  }
}

// The three-band rule: with fewer than 3 bands at 0.1 or more, all take their floors.
bool CollapseIfFewBands(const float* gain, const float* floorGain, float* out) {
  // Counting ends before the copy, so out may be the same array as gain, as both calls in
  // BandGains have it.
  int32_t kept = 0;
  for (int32_t b = 0; b < kPostFilterBands; ++b) kept += gain[b] >= 0.1f ? 1 : 0;
  if (kept >= kMinBandsKept) return false;
  std::copy(floorGain, floorGain + kPostFilterBands, out);
  return true;
}

// Derives a gain per band from the estimated ratio of clean signal to noise plus echo, mixes it
// with a floor according to the probability of speech, and spreads the result over the bins.
// cleanPower, xiSmoothed and absenceSmoothed carry over to the next frame.
void BandGains(EchoNsPostFilter* f, const float* p, const float* noise, const float* re,
               bool hasEcho, float* binGains) {
  float pb[kPostFilterBands], nb[kPostFilterBands], ab[kPostFilterBands], reb[kPostFilterBands];
  ToBands(f, p, pb);
  ToBands(f, noise, nb);
  ToBands(f, f->floorA, ab);
  if (hasEcho) {
    ToBands(f, re, reb);
  } else {
    std::fill(reb, reb + kPostFilterBands, 0.0f);
  }
  const float w = hasEcho ? f->nearWeight : 0.0f;
  const float floorDb =
      hasEcho && f->frameCounter <= kStartupFloorFrames ? kStartupFloorDb : f->gainFloorDb;
  const float a = std::pow(10.0f, floorDb / 10.0f);
  const float e = std::pow(10.0f, kEchoFloorDb / 10.0f);
  float gmin[kPostFilterBands], interference[kPostFilterBands], meanGmin2 = 0.0f;
  for (int32_t b = 0; b < kPostFilterBands; ++b) {
    interference[b] = std::min(pb[b], nb[b] + reb[b]);
    const float abb = std::max(ab[b], 0.1f);
    // The floor is a mean of the noise and echo floors weighted by background and residual echo.
    // Without echo a -20 dB floor gives 0.1; with echo dominant it approaches 3.16e-4.
    gmin[b] = std::sqrt((a * abb + 2.0f * e * reb[b]) / (2.0f * reb[b] + abb + 1e-10f));
    gmin[b] = std::min(gmin[b], f->gainFloor);
    meanGmin2 += gmin[b] * gmin[b] / kPostFilterBands;
  }
  const float level = Db10(meanGmin2 + 1e-10f) + 1.0f;

  const bool harder = f->in.decisionCountdown > 0 || (f->echoFlag && f->suppressionState < 2);
  // Raises both limits by 5 dB, so a band needs a stronger signal to count as speech.
  const float lo = harder ? -15.0f : -20.0f, hi = harder ? -10.0f : -15.0f;
  float xi[kPostFilterBands], nu[kPostFilterBands], local[kPostFilterBands], meanXi = 0.0f;
  const float beta = 0.4f * w + 0.2f;
  for (int32_t b = 0; b < kPostFilterBands; ++b) {
    const float i = interference[b] + 1e-10f;
    const float gamma = std::max(1.0f, pb[b] / i);
    const float sp = f->cleanPower[b];
    // Decision-directed estimate: the previous frame's clean power is blended with the current
    // excess. alpha runs from 0.3 with no earlier clean power to almost 0.9 when it dominates.
    const float alpha = 0.6f * sp / (sp + interference[b] + 1e-10f) + 0.3f;
    xi[b] = (1.0f - alpha) * sp / i + alpha * (gamma - 1.0f);
    // Written with a negation so that a NaN is replaced too.
    if (!(xi[b] > 0.0f)) xi[b] = 1e-5f;
    nu[b] = xi[b] * gamma / (1.0f + xi[b]);
    f->xiSmoothed[b] = beta * f->xiSmoothed[b] + (1.0f - beta) * xi[b];
    const float db = Db10(std::max(f->xiSmoothed[b], 1e-10f));
    // A linear ramp from 0.1 to 1: with limits -20 and -15 dB, a band at -17.5 dB gets 0.55.
    local[b] = db >= hi ? 1.0f : db <= lo ? 0.1f : 0.1f + 0.9f * (db - lo) / (hi - lo);
    meanXi += f->xiSmoothed[b] / kPostFilterBands;
  }
  const float lg = Db10(std::max(meanXi, 1e-10f));
  f->levelThreshold = 0.5f * ((level - floorDb) - 10.0f) + 0.5f * f->levelThreshold;
  const float t = f->levelThreshold;
  // Frame-wide counterpart of local. Without echo the threshold settles near -9, so a mean of -7
  // dB gives 0.1 + 0.9 * 2 / 4 = 0.55.
  float global = lg > -5.0f     ? 1.0f
                 : lg <= -10.0f ? 0.1f
                                : std::clamp(0.1f + 0.9f * (lg - t) / (-5.0f - t), 0.1f, 1.0f);
  if (f->rnnMode > 0 && f->in.bypassed) global = 1.0f;

  const float delta = 0.9f * w + 0.05f;
  const float* lsa = LsaTable();
  float g[kPostFilterBands];
  for (int32_t b = 0; b < kPostFilterBands; ++b) {
    // With a suppressor mode on, the low bands rely on their own evidence and ignore the
    // frame-wide value.
    float q = f->rnnMode > 0 && b < kLowBands ? 1.0f - local[b] : 1.0f - global * local[b];
    q = std::min(q, 0.998f);
    f->absenceSmoothed[b] = delta * f->absenceSmoothed[b] + (1.0f - delta) * q;
    // Taking the larger value lets the probability of absence rise at once but fall slowly.
    const float qq = std::max(f->absenceSmoothed[b], q);
    f->presence[b] =
        qq < 0.9f ? (1.0f - qq) / (1.0f - qq + qq * (1.0f + xi[b]) * std::exp(-nu[b])) : 0.001f;
    const float v = std::clamp(nu[b], 0.01f, 5.12f);
    // Rounds to the table's grid: 0.374 becomes 37, hence entry 36, which was computed for 0.37.
    const int32_t idx =
        std::clamp(static_cast<int32_t>(std::lround(100.0f * v)) - 1, 0, kLsaTable - 1);
    const float p1 = f->presence[b];
    // The usual log-spectral gain, xi / (1 + xi) * exp(E1(nu) / 2), weighted by the speech
    // probability; the rest of the weight goes to the floor.
    g[b] = p1 * (xi[b] / (1.0f + xi[b])) * lsa[idx] + (1.0f - p1) * gmin[b];
    g[b] = std::clamp(g[b], gmin[b], 1.0f);
    // Stored before the echo corrections below, so that deep cuts made for echo do not drag down
    // the next frame's estimate.
    f->cleanPower[b] = g[b] * g[b] * pb[b];
  }
  bool collapsed = false;
  if (hasEcho) {
    for (int32_t b = kLowBands; b < kPostFilterBands; ++b) {
      // Gains below -35 dB drop to -70 dB, which can lie below gmin.
      if (g[b] < 0.01778f) g[b] = kDeepGain;
    }
    collapsed = CollapseIfFewBands(g, gmin, g);
  }
  // Bands from 20 up may not exceed a limit taken from bands 17 to 19. With mean gain 0.5, mean
  // presence 0.5 and 20 dB of echo reduction it is 0.5 * (0.5 + 0.05) = 0.275.
  if (f->rate > 16000 && hasEcho && !collapsed) {
    float meanG = 0.0f, meanP = 0.0f;
    for (int32_t b = 17; b <= 19; ++b) {
      meanG += g[b] / 3.0f;
      meanP += f->presence[b] / 3.0f;
    }
    const float capG =
        meanG * (meanP + (1.0f - meanP) * std::min(1.0f, std::pow(10.0f, -f->erle / 20.0f)));
    for (int32_t b = 20; b < kPostFilterBands; ++b) g[b] = std::min(g[b], capG);
    // Counts again, because the limit may have pushed further bands below 0.1.
    CollapseIfFewBands(g, gmin, g);
  }
  ToBins(f, g, binGains);
  // Kept per bin as the lower bound for suppressor mode 1 in PostFilter_Process.
  ToBins(f, gmin, f->floorGains);
}

// Tightens the gains where the pattern looks like echo, then decides whether near speech is
// present. If it is, the gains from before the tightening, passed in saved, come back. The
// decision also sets suppressionState and nearWeight, which the earlier stages read in the next
// frame.
void EchoClamp(EchoNsPostFilter* f, const float* p, float* g, const float* saved) {
  const int32_t b150 = f->b150, b500 = f->b500, b4000 = f->b4000;
  int32_t lowCount = 0;
  for (int32_t k = b150; k < b500; ++k) lowCount += g[k] < 0.31f ? 1 : 0;
  // When all but at most two bins of 150 to 500 Hz are cut and 3 to 4 kHz is nearly shut, the
  // range up to 4 kHz is held to the median of 150 to 1400 Hz, so stray open bins cannot stick
  // out.
  if (lowCount >= (b500 - b150) - 2 && Median(g, f->b3000, b4000) < 0.1f) {
    const float cap = Median(g, b150, f->b1400);
    for (int32_t k = 0; k < b4000; ++k) g[k] = std::min(g[k], cap);
  }
  if (f->in.slowDecision) {
    for (int32_t k = b500; k < f->bins; ++k) {
      if (g[k] < 0.1778f) g[k] = kDeepGain;
    }
  }
  float c[kPostFilterMaxBins] = {};
  for (int32_t k = b150; k < b4000; ++k) c[k] = g[k] * g[k] * p[k];
  // Follows rises at once; decays by 2% of the gap per frame while the level is well above the
  // floor and by 20% once it is low.
  const auto track = [](float* tracker, float value) {
    if (value > *tracker) {
      *tracker = value;
    } else if (value > 100.0f * kEpsilon) {
      *tracker = 0.98f * *tracker + 0.02f * value;
    } else {
      *tracker = 0.8f * *tracker + 0.2f * value;
    }
  };
  track(&f->lowTracker, MeanOf(c, b150, b500));
  f->midMean = 0.2f * MeanOf(c, b500, b4000) + 0.8f * f->midMean;
  // Mid-range output four times the tracked low level without matching low content is treated as
  // echo, so the low bins are capped as well.
  if (f->in.heldDecision && f->midMean >= 4.0f * f->lowTracker) {
    const float cap = Median(g, b150, b500);
    for (int32_t k = 0; k < b500; ++k) g[k] = std::min(g[k], cap);
  }
  float sumP = 0.0f, sumC = 0.0f;
  for (int32_t k = b150; k < b4000; ++k) {
    sumP += p[k];
    sumC += g[k] * g[k] * p[k];
  }
  track(&f->inputTracker, sumP);
  f->cleanSum = 0.8f * f->cleanSum + 0.2f * sumC;
  // 1 when the filter has taken away at most 20 dB in total: that much surviving signal suggests
  // near speech rather than echo.
  const int32_t raw = f->inputTracker <= 100.0f * f->cleanSum ? 1 : 0;
  f->farQuietFrames = f->in.farActive ? 0 : f->farQuietFrames + 1;
  // A change must persist. Near speech is accepted on the second differing frame but released only
  // after more than 20, or more than 10 once the far side has been quiet for 6 frames, so short
  // pauses do not cut words.
  if (raw != f->nearHeld) {
    ++f->nearCounter;
    const int32_t limit = f->farQuietFrames >= 6 ? 10 : 20;
    if ((f->nearHeld == 0 && f->nearCounter >= 2) || (f->nearHeld == 1 && f->nearCounter > limit)) {
      f->nearHeld = raw;
      f->nearCounter = 0;
    }
  } else {
    f->nearCounter = 0;
  }
  const int32_t countdown = f->in.decisionCountdown;
  if (f->nearHeld) {
    // Mode 0 gives back only the bins below 4 kHz; above that the tightened gains stay.
    const int32_t upTo = f->suppressionMode == 0 ? b4000 : f->bins;
    std::copy(saved, saved + upTo, g);
    switch (f->suppressionMode) {
      case 0:
        f->suppressionState = 0;
        break;
      case 1:
        f->suppressionState = countdown == 0 ? 1 : 0;
        break;
      case 2:
        if (f->rnnMode != 0 && f->rnnMode != 10) {
          f->suppressionState = countdown == 0 ? 3 : 2;
        } else {
          f->suppressionState = countdown == 0 ? 2 : 1;
        }
        break;
      default:
        break;
    }
  } else {
    f->suppressionState = 0;
  }
  // Modes 3 and 4 fix the state whatever the decision was.
  if (f->suppressionMode == 3 || f->suppressionMode == 4) f->suppressionState = f->suppressionMode;
  f->nearWeight = f->suppressionState == 4 ? 0.0f : f->nearHeld ? 0.8f : 1.0f;

  // Comes after the restore on purpose of order: it limits the restored gains too, finally capping
  // every bin at the lower of median and mean.
  if (f->in.strongSuppression && f->in.slowDecision) {
    float lowMax = 0.0f, midMax = 0.0f;
    for (int32_t k = b150; k < b4000; ++k) {
      const float v = g[k] * g[k] * p[k];
      (k < b500 ? lowMax : midMax) = std::max(k < b500 ? lowMax : midMax, v);
    }
    const float lowMedian = Median(g, b150, b500);
    if (midMax >= 4.0f * lowMax) {
      for (int32_t k = f->b100; k < b4000; ++k) g[k] = std::min(g[k], lowMedian);
    }
    const float cap = std::min(Median(g, b150, b4000), MeanOf(g, b150, b4000));
    for (int32_t k = 0; k < f->bins; ++k) g[k] = std::min(g[k], cap);
  }
}

// Shuts the output from 100 Hz up when what remains after filtering does not look like speech. The
// tests run in a set order and a later one overrides the earlier ones.
void PimpleReduce(EchoNsPostFilter* f, const float* p, const float* noise, float* g) {
  float c[kPostFilterMaxBins], b[kPostFilterMaxBins];
  for (int32_t k = 0; k < f->bins; ++k) {
    c[k] = g[k] * g[k] * p[k];
    // The yardstick is the noise lowered by 20 dB.
    b[k] = 0.01f * noise[k];
  }
  const auto fraction = [&](int32_t from, int32_t to, float factor, bool orEqual) {
    int32_t n = 0;
    for (int32_t k = from; k < to; ++k)
      n += (orEqual ? c[k] >= factor * b[k] : c[k] > factor * b[k]) ? 1 : 0;
    return to > from ? static_cast<float>(n) / (to - from) : 0.0f;
  };
  const auto sum = [](const float* v, int32_t from, int32_t to) {
    float s = 0.0f;
    for (int32_t k = from; k < to; ++k) s += v[k];
    return s;
  };
  const int32_t b150 = f->b150, b1000 = f->b1000;
  // More than two thirds of the bins from 150 to 7000 Hz must stand at least 6 dB above the
  // yardstick.
  bool speech = fraction(b150, f->b7000, 4.0f, false) > 2.0f / 3.0f;
  if (4.0f * sum(b, b150, b1000) > sum(c, b150, b1000) && f->in.strongSuppression) speech = false;
  if (sum(c, b150, b1000) > 10.0f * sum(b, b150, b1000) &&
      fraction(b150, f->b500, 4.0f, true) >= 2.0f / 3.0f) {
    speech = true;
  }
  const float mid = MeanOf(c, b1000, f->b4000), low = MeanOf(c, b150, b1000),
              high = MeanOf(c, f->b5000, f->b7000);
  // The last word: energy concentrated between 1 and 4 kHz, with little below or above, is not
  // taken for speech.
  if (mid > 10.0f * low && mid > 100.0f * high) speech = false;
  if (speech) {
    f->pimpleHeld = 1;
    // Speech resets the counter; the gate closes on the 31st frame in a row without it, after
    // about 600 ms.
    f->pimpleCounter = 0;
  } else if (f->pimpleHeld && ++f->pimpleCounter > 30) {
    f->pimpleHeld = 0;
    f->pimpleCounter = 0;
  }
  if (!f->pimpleHeld) {
    for (int32_t k = f->b100; k < f->bins; ++k) g[k] = std::min(g[k], kDeepGain);
  }
}

// Adds faint noise at the background level where the gains went below the floor, so the output
// does not fall into dead silence. DC and Nyquist are left out because they share the first packed
// pair.
void ComfortNoise(EchoNsPostFilter* f, const float* p, const float* g, float floorDb,
                  float* spectrum) {
  const float level = std::pow(10.0f, floorDb / 20.0f);
  const auto& phases = PhaseTable();
  for (int32_t k = 1; k < f->bins - 1; ++k) {
    // Advances even for skipped bins, so each call draws the same number of values.
    f->seed = NextSeed(f->seed);
    if (f->floorA[k] > p[k]) continue;
    // A floor of -20 dB is a level of 0.1: a bin with gain 0.04 is filled in proportion to 0.06,
    // and one at 0.1 or more gets nothing.
    const float amplitude = 0.01f * std::max(0.0f, level - g[k]) * std::sqrt(f->floorA[k]);
    const int32_t i = static_cast<int32_t>((f->seed >> 24) * f->phaseStep) % kPhaseTable;
    spectrum[2 * k] += amplitude * phases[2 * i];
    spectrum[2 * k + 1] += amplitude * phases[2 * i + 1];
  }
}

}  // namespace

// Returns -1 for an unsupported rate before touching the record. Otherwise everything except rnn
// and rnnMode is cleared, so those two must hold valid values beforehand, and inputs and switches
// have to be set after this call.
int32_t PostFilter_Init(EchoNsPostFilter* f, int32_t rate) {
  int32_t frame, fft;
  switch (rate) {
    case 8000:
      frame = 160;
      fft = 256;
      break;
    case 16000:
      frame = 320;
      fft = 512;
      break;
    case 24000:
      frame = 480;
      fft = 512;
      break;
    case 32000:
      frame = 640;
      fft = 1024;
      break;
    case 44100:
      frame = 882;
      fft = 1024;
      break;
    case 48000:
      frame = 960;
      fft = 1024;
      break;
    default:
      return -1;
  }
  RnnDenoiseState* rnn = f->rnn;
  const int32_t rnnMode = f->rnnMode;
  std::memset(f, 0, sizeof(EchoNsPostFilter));
  f->rnn = rnn;
  f->rnnMode = rnn ? rnnMode : 0;
  f->rate = rate;
  f->frameLength = frame;
  f->fftSize = fft;
  f->bins = fft / 2 + 1;
  // The overlap between frames: 512 - 320 = 192 samples at 16000 Hz.
  f->ramp = fft - frame;
  Rdft_Init(&f->rdft, fft);
  for (int32_t i = 0; i < fft; ++i) {
    const int32_t m = f->ramp;
    // Square root of a raised cosine on both flanks. The window is applied before and after the
    // transform, and the squared flanks of neighbouring frames sum to 1, so unit gains give the
    // input back.
    if (i < m) {
      f->window[i] = std::sqrt(0.5f * (1.0f - std::cos(std::numbers::pi_v<float> * i / m)));
    } else if (i >= fft - m) {
      f->window[i] = std::sqrt(0.5f * (1.0f - std::cos(std::numbers::pi_v<float> * (fft - i) / m)));
    } else {
      f->window[i] = 1.0f;
    }
  }
  SetupBands(f);
  f->b100 = BinOf(f, 100.0f);
  f->b150 = BinOf(f, 150.0f);
  f->b500 = BinOf(f, 500.0f) + 1;
  // Limits are clipped to the spectrum so that low rates stay within the arrays; at 8000 Hz the
  // range from 5 to 7 kHz becomes empty.
  f->b4000 = std::min(BinOf(f, 4000.0f), f->bins - 1);
  f->b1000 = BinOf(f, 1000.0f) + 1;
  f->b1400 = BinOf(f, 1400.0f) + 1;
  f->b1500 = BinOf(f, 1500.0f) + 1;
  f->b3000 = BinOf(f, 3000.0f) + 1;
  f->b5000 = std::min(BinOf(f, 5000.0f) + 1, f->bins);
  f->b7000 = std::min(BinOf(f, 7000.0f) + 1, f->bins);
  f->b8000 = std::min(BinOf(f, 8000.0f) + 1, f->bins);
  f->b9000 = std::min(BinOf(f, 9000.0f) + 1, f->bins);
  f->phaseStep = rate == 8000 ? 4 : rate == 16000 ? 2 : 1;

  for (int32_t k = 0; k < f->bins; ++k) {
    f->minRatio[k] = 1.0f;
    // Larger than any real power, so the first frames set the minima.
    for (auto& sub : f->subMinimum) sub[k] = 1e32f;
    f->floorA[k] = 100.0f;
    f->floorB[k] = 1e10f;
    f->floorGains[k] = kDeepGain;
  }
  f->alphaMax = 0.98f;
  f->alphaC = 0.98f;
  f->subFrameCount = 1;
  f->levelThreshold = -10.0f;
  f->nearWeight = 1.0f;
  f->middlewareFloorDb = -30.0f;
  f->suppressionMode = 1;
  f->nsLevel = -100;  // so that the level below is applied
  PostFilter_SetNsLevel(f, 3);
  return 0;
}

// Levels -2 to 3 select rows 0 to 5. Level 3 gives a -20 dB floor, hence a gain floor of 0.1, and
// sub-windows of 10 frames. The sub-window count restarts because the old count may not suit the
// new length.
int32_t PostFilter_SetNsLevel(EchoNsPostFilter* f, int32_t level) {
  if (level == f->nsLevel) return 0;
  level = std::clamp(level, -2, 3);
  f->nsLevel = level;
  const NsLevelRow& row = kNsLevels[level + 2];
  f->gainFloorDb = row.floorDb;
  f->subWindowLength = row.subWindow;
  f->noiseFactor = row.noiseFactor;
  f->presenceThreshold = row.presenceThreshold;
  f->subFrameCount = 1;
  f->gainFloor = f->savedGainFloor = std::pow(10.0f, row.floorDb / 20.0f);
  return 0;
}

// The sign is ignored: 30 and -30 both give -30, 5 gives -20 and 90 gives -70.
int32_t PostFilter_SetFloor(EchoNsPostFilter* f, float db) {
  if (!f) return -1;
  f->middlewareFloorDb = std::clamp(-std::fabs(db), -70.0f, -20.0f);
  return 0;
}

void PostFilter_NoteFilterReset(EchoNsPostFilter* f) { f->resetCountdown = kResetCountdownFrames; }

// Releases the suppressor, which this record owns, but not the record itself. Clearing the pointer
// makes a second call harmless.
void PostFilter_Free(EchoNsPostFilter* f) {
  if (!f) return;
  if (f->rnn) {
    f->rnn->initialised = 0;
    VyraFree(f->rnn);
  }
  f->rnn = nullptr;
  f->rnnMode = 0;
}

// Handles exactly one frame. A null echo selects pure noise suppression. Output lags the input by
// the overlap, 192 samples or 12 ms at 16000 Hz. Returns -1 for a wrong count or a null near or
// out.
int32_t PostFilter_Process(EchoNsPostFilter* f, const int16_t* near, const int16_t* echo,
                           int16_t* out, int32_t count) {
  if (f->rdft.n != f->fftSize || count != f->frameLength || !near || !out) return -1;
  ++f->frameCounter;
  const bool hasEcho = echo != nullptr;
  const int32_t m = f->ramp, n = f->fftSize, nb = f->bins, frame = f->frameLength;

  // The first m places still hold the end of the previous frame, moved there at the end of the
  // last call.
  for (int32_t i = 0; i < frame; ++i) f->nearBlock[m + i] = near[i];
  float spectrum[kPostFilterMaxFft], p[kPostFilterMaxBins];
  Analyse(f, f->nearBlock, spectrum, p);

  // Switches the suppressor off for later frames too, until rnnMode is set again.
  if (f->rnnMode > 0 && (!f->rnn || f->rate != 16000)) f->rnnMode = 0;
  if (f->rnnMode > 0) RunSuppressor(f, near);

  float e[kPostFilterMaxBins] = {}, re[kPostFilterMaxBins] = {}, noise[kPostFilterMaxBins];
  if (hasEcho) {
    EchoLevel(f, near, echo);
    EchoSpectrum(f, echo, e);
  }
  NoiseEstimate(f, p, noise);
  // The estimator runs even with noise suppression off, so its state is current when it is
  // switched on; zeroed noise leaves just the echo to act on the gains.
  if (!f->in.nsOn) std::fill(noise, noise + nb, 0.0f);
  if (hasEcho) {
    LongTermFloors(f);
    ResidualEcho(f, p, e, noise, re);
  }
  if (f->rnnMode == 3) RaiseNoiseBySuppressor(f, p, hasEcho, noise);

  float g[kPostFilterMaxBins], saved[kPostFilterMaxBins];
  BandGains(f, p, noise, re, hasEcho, g);
  std::copy(g, g + nb, saved);
  if (hasEcho) EchoClamp(f, p, g, saved);
  if (f->rnnMode == 1) {
    for (int32_t k = 0; k < nb; ++k) {
      // Mode 1 takes the lower of the two gains but does not let the suppressor go below the band
      // floor. Gains under 0.3 are then halved: 0.2 becomes 0.1.
      g[k] = std::min(g[k], std::max(f->floorGains[k], RnnGainAt(f, k)));
      if (g[k] < 0.3f) g[k] = std::max(0.5f * g[k], hasEcho ? kDeepGain : 0.01f);
    }
  }
  if (f->rnnMode == 0 && hasEcho && f->rate >= 16000 && f->enablePimpleReduce) {
    PimpleReduce(f, p, noise, g);
  }
  // Below 100 Hz the gain is at most 0.01, or -40 dB, even for a fully open bin.
  for (int32_t k = 0; k < f->b100; ++k) g[k] = std::min(0.01f, 0.31f * g[k]);

  spectrum[0] = 0.0f;
  // Slot 1 is the Nyquist bin, so it takes the last gain and the loop below leaves it out.
  spectrum[1] *= g[nb - 1];
  for (int32_t k = 1; k < nb - 1; ++k) {
    spectrum[2 * k] *= g[k];
    spectrum[2 * k + 1] *= g[k];
  }
  if (hasEcho) {
    const float floorDb = f->frameCounter <= kStartupFloorFrames ? kStartupFloorDb : f->gainFloorDb;
    ComfortNoise(f, p, g, floorDb, spectrum);
  }

  Rdft_Inverse(&f->rdft, spectrum);
  for (int32_t i = 0; i < n; ++i) f->overlap[i] += spectrum[i] * f->rdft.scale * f->window[i];
  // The input has been read in full by now, so out may be the same buffer as near.
  for (int32_t i = 0; i < frame; ++i) out[i] = SaturateSample(f->overlap[i]);
  // Keeps the falling flank for the next frame to add to; the tail behind it must be zero because
  // the synthesis accumulates.
  std::memmove(f->overlap, f->overlap + frame, sizeof(float) * (n - frame));
  std::fill(f->overlap + n - frame, f->overlap + n, 0.0f);
  std::memmove(f->nearBlock, f->nearBlock + frame, sizeof(float) * m);
  if (hasEcho) {
    std::memmove(f->echoBlock, f->echoBlock + frame, sizeof(float) * m);
    std::memmove(f->clipBlock, f->clipBlock + frame, sizeof(float) * m);
    std::memmove(f->rectBlock, f->rectBlock + frame, sizeof(float) * m);
  }
  return 0;
}
