/*
 * Starts from a copy of the pushed record, alters at most its bit rate and its packet span, and
 * reports each difference through `corrections`.
 */
#include "session/media/audio_param_limits.h"

#include <algorithm>

namespace audio_limits {

AudioParamRecord Working(const AudioParamRecord& pushed, const AudioParamRecord& current,
                         Correction (&corrections)[2]) {
  corrections[0] = corrections[1] = Correction{};
  AudioParamRecord r = pushed;
  if (r.bit_rate == 0 && current.bit_rate != 0) {
    r.bit_rate = current.bit_rate;
  } else if (r.bit_rate != 0) {
    // With codec 0x1006 a pushed 3000 becomes 5000; with another codec it becomes 6000.
    r.bit_rate = std::clamp(r.bit_rate, MinBitRateBps(r.codec), kMaxBitRateBps);
  }
  if (r.bit_rate != pushed.bit_rate) corrections[0] = {"bit rate", pushed.bit_rate, r.bit_rate};
  if (r.packet_span == 0 && current.packet_span != 0) {
    r.packet_span = current.packet_span;
    corrections[1] = {"packet span", 0, r.packet_span};
  }
  return r;
}

}  // namespace audio_limits
