/*
 * Synthesises noise, tones and sweeps and writes them out or mixes them into a stream.
 * SignalGen_SetLevel turns the configured mode, level and rate into the amplitude, phase step and
 * filter pointers that SignalGen_Process reads, so it has to run after a settings change and
 * before the next block. Processing gives the sweep its own path and cuts the other modes into
 * bounded passes. Seed, filter histories, tone phase and sweep position stay in the record, which
 * lets a signal carry on across passes and calls.
 */
#include "audio/dsp/generator/signal_gen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "audio/dsp/generator/iir_filter.h"
#include "audio/dsp/generator/speech_shape.h"
#include "audio/dsp/kernels/gauss_noise.h"
#include "audio/dsp/kernels/saturate.h"

namespace {

constexpr float kFullScale = 32768.0f;
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kLcgScale = 1.0f / 1048576.0f;

// Colouring filters, numerator first; a[0] = 1.
constexpr std::array<float, 6> kF5b = {0.002f,      0.0059608f, -0.1567492f,
                                       -0.1393599f, 0.5617712f, -0.2682396f};
constexpr std::array<float, 6> kF5a = {1.0f,       -1.753f,     0.5053011f,
                                       0.3748329f, -0.1373606f, 0.01083498f};
constexpr std::array<float, 2> kF1b = {0.1935996f, 0.1935996f};
constexpr std::array<float, 2> kF1a = {1.0f, -0.6128008f};
constexpr float kSpeechNumerator = 1.0f;

// Rows are indexed directly by the mode number, so their order must follow SignalGenMode. taps and
// poles count coefficients, a[0] included. The speech row has no a because SignalGen_SetLevel
// takes it from the shape for the sample rate.
struct ModeRow {
  float offsetDb;
  bool gaussian;
  const float* b;
  const float* a;
  int32_t taps, poles, passes;
};

// The order-10 colouring is F5 run twice: written out as one order-10 polynomial its double
// pole near z = 0.994 rounds onto the unit circle.
const std::array<ModeRow, 11> kModes = {{
    {-10.0f, true, nullptr, nullptr, 0, 0, 0},
    {0.0f, false, nullptr, nullptr, 0, 0, 0},
    {-7.6f, true, kF5b.data(), kF5a.data(), 6, 6, 1},
    {-2.3f, false, kF5b.data(), kF5a.data(), 6, 6, 1},
    {-14.3f, true, kF5b.data(), kF5a.data(), 6, 6, 2},
    {-13.0f, false, kF5b.data(), kF5a.data(), 6, 6, 2},
    {-4.0f, true, kF1b.data(), kF1a.data(), 2, 2, 1},
    {3.0f, false, kF1b.data(), kF1a.data(), 2, 2, 1},
    {0.0f, false, nullptr, nullptr, 0, 0, 0},
    {0.0f, false, nullptr, nullptr, 0, 0, 0},
    {10.0f, true, &kSpeechNumerator, nullptr, 1, kSpeechShapeOrder + 1, 1},
}};

float Noise(SignalGen* g, bool gaussian) {
  if (gaussian) return GaussNoise_Next(0.0f, 1.0f, &g->seed);
  // Scales the integer by 2^-20 and maps 0..1 onto -1..1: 524288 gives u = 0.5 and a result of 0.
  const float u = static_cast<float>(Lcg20_Next(&g->seed)) * kLcgScale;
  return 2.0f * u - 1.0f;
}

// Writes or adds one value per frame.
void Emit(const SignalGen* g, const int16_t* in, int16_t* out, int32_t frame, int16_t v) {
  if (g->channels == 1) {
    out[frame] = in ? AddSaturated(in[frame], v) : v;
  } else {
    const int32_t i = 2 * frame;
    out[i] = in ? AddSaturated(in[i], v) : v;
    out[i + 1] = in ? AddSaturated(in[i + 1], v) : v;
  }
}

// The second pass of the order-10 colouring, on the float output of the first.
float SecondPass(SignalGen* g, float x) {
  const int32_t nb = g->filterTaps, na = g->filterPoles;
  float acc = g->filterB[0] * x;
  for (int32_t k = 1; k < nb; ++k) acc += g->filterB[k] * g->cascadeX[k - 1];
  for (int32_t k = 1; k < na; ++k) acc -= g->filterA[k] * g->cascadeY[k - 1];
  for (int32_t k = nb - 2; k > 0; --k) g->cascadeX[k] = g->cascadeX[k - 1];
  g->cascadeX[0] = x;
  for (int32_t k = na - 2; k > 0; --k) g->cascadeY[k] = g->cascadeY[k - 1];
  g->cascadeY[0] = acc;
  return acc;
}

void ColouredNoise(SignalGen* g, const ModeRow& row, const int16_t* in, int32_t frames,
                   int16_t* out) {
  // One mono value per frame, so frames must not exceed kSignalGenMaxFrames; the loop in
  // SignalGen_Process keeps to that.
  int16_t block[kSignalGenMaxFrames];
  for (int32_t i = 0; i < frames; ++i)
    block[i] = SaturateSample(Noise(g, row.gaussian) * g->amplitude);
  if (!g->filterB || !g->filterA) {
    // Nothing to shape with: the block passes unfiltered.
  } else if (g->filterPasses == 2) {
    // The first pass keeps float outputs for the second; its histories are the usual ones.
    for (int32_t i = 0; i < frames; ++i) {
      int16_t dummy;
      // Filtering a single sample leaves its unrounded output in yHistory[0], which feeds the
      // second pass; the truncated copy in dummy is dropped.
      IirFilter_Process(&dummy, block + i, 1, g->yHistory, g->xHistory, g->filterB, g->filterTaps,
                        g->filterA, g->filterPoles);
      block[i] = SaturateSample(SecondPass(g, g->yHistory[0]));
    }
  } else {
    IirFilter_Process(block, block, frames, g->yHistory, g->xHistory, g->filterB, g->filterTaps,
                      g->filterA, g->filterPoles);
  }
  for (int32_t i = 0; i < frames; ++i) Emit(g, in, out, i, block[i]);
}

void Sine(SignalGen* g, const int16_t* in, int32_t frames, int16_t* out) {
  if (!g->toneStarted) {
    // The start phase is taken once. Later changes to phaseOrDuration do not move a running tone.
    g->tonePhase = g->phaseOrDuration;
    g->toneStarted = 1;
  }
  const int32_t channels = g->channels == 1 ? 1 : 2;
  for (int32_t f = 0; f < frames; ++f) {
    g->tonePhase += g->phaseStep;
    const float v = std::sin(g->tonePhase) * g->amplitude;
    for (int32_t c = 0; c < channels; ++c) {
      const int32_t i = f * channels + c;
      if (!in) {
        out[i] = SaturateSample(v);
      } else if (g->combine == 0) {
        out[i] = AddSaturated(in[i], SaturateSample(v));
      } else if (g->combine == 1) {
        out[i] = SaturateSample(static_cast<float>(in[i]) * v);
      }
    }
  }
  // Keeps only the fraction of a turn, so the phase stays small and float precision does not decay
  // over a long tone: 7.0 rad is 1.114 turns and becomes about 0.717 rad.
  const float cycles = g->tonePhase / kTwoPi;
  g->tonePhase = (cycles - std::trunc(cycles)) * kTwoPi;
}

void Sweep(SignalGen* g, int32_t n, int16_t* out) {
  if (g->channels != 1) return;
  for (int32_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(g->sweepCount) / g->sampleRate;
    if (t <= g->phaseOrDuration) {
      // Squared in double, because a 32-bit square would wrap from count 65536 on. The count stops
      // advancing once the duration has passed, so the output then stays silent.
      const double count = g->sweepCount;
      out[i] =
          SaturateSample(static_cast<float>(std::sin(g->phaseStep * count * count)) * g->amplitude);
      ++g->sweepCount;
    } else {
      out[i] = 0;
    }
  }
}

}  // namespace

void SignalGen_SetLevel(SignalGen* g) {
  if (g->mode < 0 || g->mode > kSignalSpeechNoise) return;
  const ModeRow& row = kModes[g->mode];
  // The row's offset is added in dB before conversion: at -20 dB the sine gets 0.1 x 32768 =
  // 3276.8, while Gaussian noise, 10 dB lower, gets about 1036.
  const float level = static_cast<float>(std::pow(10.0, (g->levelDb + row.offsetDb) / 20.0));
  if (g->mode == kSignalSpeechNoise) {
    if (const SpeechShape* shape = SpeechShapeForRate(g->sampleRate)) {
      g->speechScale = shape->scale;
      g->filterA = shape->a;
    } else if (g->speechScale == 0.0f) {
      // No speech filter was ever loaded: the poles of another mode are too short to run
      // with the speech filter's length, and the zero scale makes the noise silent anyway.
      g->filterA = nullptr;
    }
    g->filterB = row.b;
    // The shape's scale already contains the 16-bit range, so kFullScale must not be applied here
    // as well.
    g->amplitude = level * g->speechScale;
  } else {
    g->amplitude = level * kFullScale;
    g->filterB = row.b;
    g->filterA = row.a;
  }
  g->filterTaps = row.taps;
  g->filterPoles = row.poles;
  g->filterPasses = row.passes;
  if (g->mode == kSignalSine) {
    g->phaseStep = kTwoPi * g->frequency / static_cast<float>(g->sampleRate);
  } else if (g->mode == kSignalSweep) {
    // The phase is this constant times count squared, so its step per sample grows linearly and
    // reaches pi, half the sample rate, at the end. For 2 s at 16000 Hz that is 4 kHz after 16000
    // samples and 8 kHz after 32000.
    g->phaseStep =
        (std::numbers::pi_v<float> / 2.0f) / g->phaseOrDuration / static_cast<float>(g->sampleRate);
  }
}

void SignalGen_Process(SignalGen* g, const int16_t* in, int32_t n, int16_t* out) {
  if (g->mode < 0 || g->mode > kSignalSpeechNoise || !out || n < 1) return;
  if (g->mode == kSignalSweep) {
    Sweep(g, n, out);
    return;
  }
  const int32_t channels = g->channels == 1 ? 1 : 2;
  const int32_t frames = n / channels;
  const ModeRow& row = kModes[g->mode];
  for (int32_t done = 0; done < frames; done += kSignalGenMaxFrames) {
    const int32_t k = std::min(kSignalGenMaxFrames, frames - done);
    // A null input has to stay null in later passes, since an offset pointer would be taken for a
    // real input. Offsets count samples: 10000 stereo frames run as 7700 and 2300, the second pass
    // starting at sample 15400.
    const int16_t* src = in ? in + done * channels : nullptr;
    int16_t* dst = out + done * channels;
    switch (g->mode) {
      case kSignalGaussian:
      case kSignalUniform:
        for (int32_t f = 0; f < k; ++f)
          Emit(g, src, dst, f, SaturateSample(Noise(g, row.gaussian) * g->amplitude));
        break;
      case kSignalSine:
        Sine(g, src, k, dst);
        break;
      default:
        ColouredNoise(g, row, src, k, dst);
        break;
    }
  }
}
