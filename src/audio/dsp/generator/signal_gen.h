// Test and masking signals in 16-bit PCM, written or added to a stream: white noise (Gaussian
// or uniform), coloured noise, speech-shaped noise, a sine tone and a linear sweep. The mixer
// adds speech-shaped noise to its output; the echo canceller's delay detector adds faint
// uniform noise to its blocks. A plain record owned by its user; no allocation, no lock.
#pragma once

#include <cstdint>

enum SignalGenMode : int32_t {
  kSignalGaussian = 0,
  kSignalUniform = 1,
  kSignalGaussianF5 = 2,
  kSignalUniformF5 = 3,
  kSignalGaussianF10 = 4,
  kSignalUniformF10 = 5,
  kSignalGaussianF1 = 6,
  kSignalUniformF1 = 7,
  kSignalSine = 8,
  kSignalSweep = 9,
  kSignalSpeechNoise = 10,
};

constexpr int32_t kSignalGenHistory = 30;
// Frames generated per pass; longer blocks take several passes.
constexpr int32_t kSignalGenMaxFrames = 7700;

struct SignalGen {
  uint32_t seed;                        // noise generator state; a zeroed record starts at 0
  uint32_t sweepCount;                  // samples produced by the sweep so far
  int16_t xHistory[kSignalGenHistory];  // the colouring filter's last inputs
  float yHistory[kSignalGenHistory];    // and its last outputs
  // The second pass of the order-10 colouring (F5 applied twice): its last inputs and outputs.
  float cascadeX[kSignalGenHistory];
  float cascadeY[kSignalGenHistory];
  float tonePhase;  // radians
  int32_t toneStarted;
  const float* filterB;
  const float* filterA;
  int32_t filterPoles;   // length of filterA
  int32_t filterTaps;    // length of filterB
  int32_t filterPasses;  // 2 for the order-10 colouring
  float amplitude;       // linear output scale
  float phaseStep;       // per-sample phase step of the sine, or the sweep constant
  float speechScale;     // the speech-shaped noise scale of the last rate that had one
  // Configuration.
  int32_t mode;  // SignalGenMode
  float levelDb;
  float frequency;        // Hz, sine
  float phaseOrDuration;  // the sine's start phase (radians), the sweep's duration (s)
  int32_t sampleRate;
  int32_t channels;  // 1 mono; anything else: interleaved stereo, same value both sides
  int32_t combine;   // sine with an input: 0 add, 1 multiply
};

// Recomputes amplitude, phase step and filter for the configured mode; the histories stay.
// Modes outside 0..10 change nothing; speech-shaped noise at a rate without a filter keeps the
// filter and scale it had.
void SignalGen_SetLevel(SignalGen* generator);

// Produces n samples (mono) or n / 2 frames (stereo) of the mode's signal into out: written
// when `in` is null, else added to it with saturation (the sine can multiply instead). in and
// out may be the same buffer.
void SignalGen_Process(SignalGen* generator, const int16_t* in, int32_t n, int16_t* out);
