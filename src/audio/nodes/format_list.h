// Lists of PCM formats that a node or a device offers: which (sample rate, channels) pairs it
// accepts, the pair closest to a wanted one, the list's entries as stream types, and the
// largest 20 ms frame over a list. Plain functions on constant tables; thread-safe.
#pragma once

#include <cstdint>
#include <span>

#include "audio/graph/stream_type.h"

struct FormatPair {
  uint32_t sampleRate;
  uint32_t channels;
};

using FormatList = std::span<const FormatPair>;

// True for a null type, a type without a PCM format, or a listed (rate, channels) pair.
bool IsStrmTypeInFormatList(FormatList list, const CParStrmType* type);
// The exact pair if listed; else the lowest rate, then the fewest channels, among pairs at least
// as high in both; else the highest rate, with the channel count nearest the wanted one; else
// (no positive rate) the first pair.
FormatPair SelectClosestFormat(FormatList list, uint32_t sampleRate, uint32_t channels);
// With a preferred type, index 0 is the pair closest to it and index i pair i-1; without one,
// index i is pair i. The pair becomes a 16-bit PCM type of 20 ms frames in *out; past the end
// keld::kNoMoreItems, keld::kOutOfMemory when a type cannot be made.
int32_t EnumFormatFromList(FormatList list, uint32_t index, AVScopePtr<CParStrmType>* out,
                           const CParStrmType* preferred);
// The largest 16-bit bytes per 20 ms over the list; that of 48000 Hz stereo (3840) for an empty
// list or a result of 0.
uint32_t GetMaxFrameBytesForFormats(FormatList list);
