// Converts mono 16-bit PCM between two rates, block by block, with a polyphase windowed-sinc
// low-pass designed at set-up. It is block-exact: a block whose length is a whole number of
// the reduced ratio's input steps (882 samples at 44100 Hz to 16000 Hz) always gives the same
// number of outputs (320), so that 20 ms in are 20 ms out; other lengths carry the fraction
// over to the next call. The speech codec's resampler and the echo canceller use it.
//
// A plain record owned by its user: BlockResampler_Init designs the filter, processing never
// allocates. Not thread-safe.
#pragma once

#include <cstdint>

// The output over input ratio, reduced, may have at most this many output steps (441 covers
// 16000 Hz to 44100 Hz), and one filter phase at most kBlockResamplerMaxTaps taps.
constexpr int32_t kBlockResamplerMaxPhases = 480;
constexpr int32_t kBlockResamplerMaxTaps = 128;
constexpr int32_t kBlockResamplerMaxTable = 24576;
// Input is worked through in chunks of this many samples.
constexpr int32_t kBlockResamplerChunk = 1024;
// Ratios whose reduced input step M is at most this run four outputs at a time.
constexpr int32_t kBlockResamplerMaxStreams = 16;

struct BlockResampler {
  int32_t inRate = 0;
  int32_t outRate = 0;
  int32_t upFactor = 0;    // L: output rate / gcd
  int32_t downFactor = 0;  // M: input rate / gcd
  int32_t taps = 0;
  int32_t position = 0;  // the next output's place after the block start, in 1/L input samples
  float table[kBlockResamplerMaxTable];  // L phases of `taps` coefficients
  // The last taps - 1 inputs, then the current chunk.
  int16_t work[kBlockResamplerMaxTaps - 1 + kBlockResamplerChunk];
  // The same samples as floats, split into downFactor streams (stream r holds the inputs r,
  // r + M, r + 2M, ...), so that outputs L apart, which share a phase, read their taps side
  // by side. Filled once per chunk when M is at most kBlockResamplerMaxStreams.
  float streams[kBlockResamplerMaxTaps - 1 + kBlockResamplerChunk + kBlockResamplerMaxStreams];
};

// Sets up the conversion from inRate to outRate (Hz) and clears the history. -3 for a null
// record, -2 for a rate below 1000 or above 192000 or a ratio beyond the phase or table limits;
// the record is then unusable. 0 on success.
int32_t BlockResampler_Init(BlockResampler* resampler, int32_t inRate, int32_t outRate);

// Clears the signal history; the configuration stays.
void BlockResampler_Clear(BlockResampler* resampler);

// The most outputs `inCount` inputs can give: the room the caller provides.
int32_t BlockResampler_MaxOutput(const BlockResampler* resampler, int32_t inCount);

// Converts `inCount` samples; returns the outputs written, -3 for a null pointer or a record
// that was not set up, -5 for a negative count.
int32_t BlockResampler_Process(BlockResampler* resampler, int16_t* out, const int16_t* in,
                               int32_t inCount);
