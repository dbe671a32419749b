// A mono 16-bit resampler with state: the rate stage of the audio format converter, one
// instance per channel. Rate pairs whose ratio is 2, 3, 4, 6, 8, 12, 16 or 24 run through the
// fixed-point FIR kernels below (sample repetition upwards, decimation downwards); every other
// pair, and every pair that involves 9600, 22050, 44100, 88200 or 176400 Hz, goes through the
// speexdsp resampler. Not thread-safe: each instance belongs to one converter.
#pragma once

#include <cstdint>

struct SpeexResamplerState_;

// The lowest and highest rates the resampler accepts at all; anything else is refused.
constexpr uint32_t kIntResamplerMinRateHz = 1000;
constexpr uint32_t kIntResamplerMaxRateHz = 384000;

// Samples in the history: stage 1 from index 0, stage 2 from kStage2HistoryOffset.
constexpr int32_t kIntResamplerHistorySamples = 3048;
constexpr int32_t kStage2HistoryOffset = 1000;

struct IntResampler {
  uint32_t inRate;   // 44100 at creation, then the last rates set
  uint32_t outRate;  // 16000 at creation
  // Write positions in the stage-1 and stage-2 histories; each counts down from its filter
  // length minus 1 and wraps from -1 back to it.
  int32_t position1;
  int32_t position2;
  // Samples written into each stage's history since its last output, so that a downward
  // kernel keeps its phase across blocks of any length.
  int32_t phase1;
  int32_t phase2;
  int32_t ratio;     // the integer ratio, 1 when the rates are not whole multiples
  uint8_t useSpeex;  // the current pair runs through speexdsp
  // Each history is a ring of L samples written twice (at p and p + L) so that the L newest
  // samples are always contiguous from p.
  int16_t* history;
  SpeexResamplerState_* speex;
};

// Allocates a resampler set for 44100 -> 16000 Hz (speexdsp quality 2); null when any
// allocation fails, with nothing left allocated.
IntResampler* IntResampler_Create();

// Sets the rate pair and clears the history. 2 when the record, history or speexdsp state is
// missing; 1 with nothing changed when the rates are equal or either lies outside
// kIntResamplerMinRateHz..kIntResamplerMaxRateHz; else 0.
int32_t IntResampler_Init(IntResampler* resampler, uint32_t inRate, uint32_t outRate);

// Converts mono samples. On entry *inCount holds the input samples and *outCount the room in
// the output (samples); on return they hold the samples consumed and produced. The input is
// consumed only as far as its output fits. A change of rates re-initialises first.
// 2 when a pointer is null; 1 (nothing consumed) when the rates are refused; else 0.
int32_t IntResampler_Process(IntResampler* resampler, const int16_t* in, uint32_t inRate,
                             uint32_t* inCount, int16_t* out, uint32_t outRate, uint32_t* outCount);

// -1 for null; else frees everything and returns 0.
int32_t IntResampler_Destroy(IntResampler* resampler);

// The Q15 kernel table for ratio 2, 3, 4 or 6 (null for others), and its tap count.
const int16_t* IntResampler_KernelTable(int32_t ratio, int32_t* taps);
