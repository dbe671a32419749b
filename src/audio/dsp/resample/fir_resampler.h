// A table-driven polyphase FIR resampler for the reduced ratios 1:2, 1:3, 1:6 (interpolators)
// and 2:1, 3:1, 6:1 (decimators), mono or interleaved stereo. It keeps no history: each call
// reports the input bytes it did not consume, and the caller moves them to the front of the
// next input. The PCM converter node embeds one. Not thread-safe.
#pragma once

#include <cstdint>

constexpr int32_t kFirResamplerTaps = 256;

struct FirResampler {
  uint32_t magic;  // kDspMagicValid when set up, kDspMagicInvalid after a failed set-up
  int32_t channels;
  uint32_t inRate;
  uint32_t outRate;
  int32_t inBits;
  int32_t outBits;
  int32_t inReduced;  // the rates divided by their greatest common divisor
  int32_t outReduced;
  const float* coefficients;  // outReduced phases of `taps` coefficients
  int32_t taps;
  int32_t fracStep;  // inReduced mod outReduced
  int32_t intStep;   // inReduced / outReduced
  int32_t phase;
  // Returns the output bytes written (-1 as u32 when the resampler is not valid, 0 when a
  // pointer is null or the input empty) and the input bytes left unconsumed.
  uint32_t (*process)(FirResampler* resampler, const int16_t* in, uint32_t inBytes,
                      uint32_t* remainingBytes, int16_t* out, uint32_t outCapacity);
};

// -1 for null, for channels other than 1 or 2 (magic becomes kDspMagicInvalid, no process
// function) and for a reduced ratio without a table; else 0.
int32_t FirResampler_Init(FirResampler* resampler, int32_t channels, uint32_t inRate,
                          uint32_t outRate);

uint32_t FirResampler_ProcessMono(FirResampler* resampler, const int16_t* in, uint32_t inBytes,
                                  uint32_t* remainingBytes, int16_t* out, uint32_t outCapacity);
uint32_t FirResampler_ProcessStereo(FirResampler* resampler, const int16_t* in, uint32_t inBytes,
                                    uint32_t* remainingBytes, int16_t* out, uint32_t outCapacity);

// The coefficient table of a reduced ratio (phases x kFirResamplerTaps floats), or null.
const float* FirResampler_Table(int32_t inReduced, int32_t outReduced);
