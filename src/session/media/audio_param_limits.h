// Keeps a pushed audio parameter record inside what the encoder can work with. The room
// server's QoS push is applied as it comes, but a bit rate no speech codec codes at, or a
// packet span of nothing, would leave the talker silent for the rest of the call: such a value
// is replaced by the nearest one that works, and the caller logs the change.
//
// Pure functions; called by the engine bridge before it compares and applies a record.
#pragma once

#include <cstdint>

#include "session/media/media_engine.h"

namespace audio_limits {

// The bit rates at which the speech codecs still code speech, in bits per second: Opus from
// 6000, the SILK coder (stream type 0x1006) from 5000, both up to 510000.
inline constexpr uint32_t kMinBitRateBps = 6000;
inline constexpr uint32_t kMinSilkBitRateBps = 5000;
inline constexpr uint32_t kMaxBitRateBps = 510000;
inline constexpr uint32_t kSilkStreamType = 0x1006;

// The lowest working bit rate of the record's codec.
inline constexpr uint32_t MinBitRateBps(uint32_t codec) {
  return codec == kSilkStreamType ? kMinSilkBitRateBps : kMinBitRateBps;
}

// What one value was changed to.
struct Correction {
  const char* field = nullptr;  // nullptr: nothing was changed
  uint32_t pushed = 0;
  uint32_t used = 0;
};

// The record to apply in place of `pushed`, given the record applied before (`current`, all
// zero before the first). A bit rate of 0 or a packet span of 0 (the push left the field
// out) keeps the current value; a bit rate outside the codecs' range takes the nearest end.
// Each value changed is written to `corrections` (at most two).
AudioParamRecord Working(const AudioParamRecord& pushed, const AudioParamRecord& current,
                         Correction (&corrections)[2]);

}  // namespace audio_limits
