// The PCM formats of the downlink mixer: the formats its inputs may carry, the formats it can
// give out, and the choice of an output format among those that the node downstream accepts.
// Every format is 16-bit PCM in 20 ms frames. Constant tables and pure functions.
#pragma once

#include <cstddef>
#include <cstdint>

struct MixFormat {
  uint32_t rate;
  uint32_t channels;

  bool operator==(const MixFormat&) const = default;
  // Bytes of one 20 ms frame.
  uint32_t FrameBytes() const { return rate * channels * 2 / 50; }
};

inline constexpr MixFormat kMixInputFormats[] = {{16000, 1}, {48000, 1}, {8000, 1},
                                                 {16000, 2}, {48000, 2}, {8000, 2}};

inline constexpr MixFormat kMixOutputFormats[] = {
    {48000, 2},  {16000, 1},  {48000, 1}, {8000, 1},  {16000, 2}, {8000, 2},   {44100, 2},
    {44100, 1},  {88200, 2},  {88200, 1}, {96000, 2}, {96000, 1}, {176400, 1}, {176400, 2},
    {192000, 2}, {192000, 1}, {24000, 2}, {24000, 1}, {22050, 2}, {22050, 1},  {32000, 2},
    {32000, 1},  {12000, 2},  {12000, 1}, {11025, 2}, {11025, 1}, {9600, 2},   {9600, 1}};

inline constexpr size_t kMixInputFormatCount = sizeof(kMixInputFormats) / sizeof(MixFormat);
inline constexpr size_t kMixOutputFormatCount = sizeof(kMixOutputFormats) / sizeof(MixFormat);

bool IsMixInputFormat(MixFormat format);
bool IsMixOutputFormat(MixFormat format);

// The output format for a preferred one, from the accepted formats in the downstream node's
// order: the preferred format itself; else the nearest that is at least as fast and as wide;
// else, among the faster ones, the widest; else the fastest with the channel count nearest the
// preferred one. With nothing accepted, the preferred format.
MixFormat ChooseMixOutputFormat(const MixFormat* accepted, size_t count, MixFormat preferred);
