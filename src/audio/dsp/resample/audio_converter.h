// Converts a stream of interleaved 16-bit PCM from one (rate, channels) pair to another,
// block by block, keeping filter state between blocks. Embedded in its owners (the data
// observer and its listeners, the mixer output, the echo-cancel pass-through, the voice-message
// coder) and used on the owner's processing thread only; it has no lock.
//
// Two stages: a rate stage (one IntResampler per channel) and a channel stage (1 <-> 2). When
// both run, the rate stage always works on the smaller channel count and a FIFO sits between
// them. No stage ever writes beyond the capacity it is given: resampled audio that does not fit
// is carried to the next call.
#pragma once

#include <cstdint>

#include "audio/dsp/kernels/byte_fifo.h"
#include "audio/dsp/resample/channel_converter.h"
#include "audio/dsp/resample/int_resampler.h"

// Per-channel work FIFOs of the rate stage: 100 ms at 48000 Hz.
constexpr uint32_t kRateStageFifoBytes = 9600;
// Audio held between the two stages.
constexpr uint32_t kConverterFifoBytes = 19200;

struct RateConverter {
  uint32_t inRate;             // 8000 by default
  uint32_t outRate;            // 8000 by default
  int32_t channels;            // 1 or 2
  IntResampler* resampler[2];  // one per channel, created on demand
  // inLeft/inRight take the de-interleaved input of the stereo path; outLeft/outRight hold
  // resampled audio not yet handed out (mono uses outLeft).
  ByteFifo inLeft;
  ByteFifo inRight;
  ByteFifo outLeft;
  ByteFifo outRight;
  // Converts one block and returns the bytes written, at most outCapacity.
  uint32_t (*process)(RateConverter* stage, const int16_t* in, uint32_t inBytes, int16_t* out,
                      uint32_t outCapacity);
};

RateConverter* RateConverter_Init(RateConverter* stage);
// 0; -1 for channels other than 1 or 2; kDspOutOfMemory when a resampler cannot be created.
// Failures leave the plain copy in place.
uint32_t RateConverter_Setup(RateConverter* stage, int32_t channels, uint32_t inRate,
                             uint32_t outRate);
// Destroys both resamplers and frees the FIFOs.
void RateConverter_Reset(RateConverter* stage);

struct CAudioConverter {
  uint32_t inRate;
  int32_t inChannels;
  uint32_t outRate;
  int32_t outChannels;
  ByteFifo fifo;          // output of the first stage when two stages run
  int32_t rateChannels;   // channel count of the rate stage
  uint8_t rateActive;     // the rates differ
  uint8_t channelsFirst;  // downmix before resampling
  uint8_t channelsAfter;  // upmix after resampling, or the channel stage alone
  RateConverter rateStage;
  ChannelConverter channelStage;
  // The path chosen by SetFormat: converts one block, returns the bytes written (at most
  // outCapacity), or -1 as u32 when an argument or a needed channel function is missing.
  uint32_t (*convert)(CAudioConverter* converter, const int16_t* in, uint32_t inBytes, int16_t* out,
                      uint32_t outCapacity);

  // Sets up a converter in raw memory: formats 0, plain copy. Returns the converter.
  static CAudioConverter* Init(void* memory);
  // Chooses the path for a format pair; the same pair again keeps the filter history.
  // Returns 0 (stage failures show in what the path produces).
  static int32_t SetFormat(CAudioConverter* converter, uint32_t inRate, int32_t inChannels,
                           uint32_t outRate, int32_t outChannels);
  // After a format change: runs 20 ms of silence through the filters so that they hold
  // history. Allocates its temporaries. Always 0.
  static int32_t Prime(CAudioConverter* converter);
  // Tear-down: frees the stages' memory. The owner then frees the memory or calls Init again.
  static int32_t Reset(CAudioConverter* converter);
};

// Resets a converter made by CAudioConverter::Init in VyraAlloc memory, then frees it.
void ResamplerDestroy(CAudioConverter* converter);
