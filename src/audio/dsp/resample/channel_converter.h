// Converts interleaved 16-bit PCM between one and two channels: 1 to 2 duplicates each
// sample, 2 to 1 averages the pair (truncating toward zero). The audio format converter and
// the PCM converter node embed one and set it up again whenever the format changes.
#pragma once

#include <cstdint>

constexpr uint32_t kDspMagicValid = 0x12345678u;
constexpr uint32_t kDspMagicInvalid = 0xdeadbeefu;

struct ChannelConverter {
  uint32_t magic;  // kDspMagicValid once set up; owners write kDspMagicInvalid to retire it
  int32_t inChannels;
  int32_t outChannels;
  int32_t inBits;
  int32_t outBits;
  // Converts a block and returns the bytes written.
  uint32_t (*convertBlock)(const int16_t* in, int16_t* out, uint32_t inBytes);
  // The input bytes whose conversion fits an output capacity.
  uint32_t (*inputBytesFor)(uint32_t outCapacity);
  // The output bytes that a block of input bytes becomes.
  uint32_t (*outputBytesFor)(uint32_t inBytes);
};

// 0 for the pairs (1, 2) and (2, 1); -1 for a null converter or any other pair, with all
// three functions null.
int32_t ChannelConverter_Init(ChannelConverter* converter, int32_t inChannels, int32_t outChannels);
