// The send sequence counter and the duplicate filter of the room network object: a command or
// push that arrives again (the same pair of 16-bit numbers among the last kRingSize recorded)
// is recognised and dropped.
// Not thread-safe: used only on its owner's network thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class CBICSSeqMgr {
 public:
  static constexpr int kRingSize = 100;

  // The owner seeds the counter (with a random value below 65535).
  explicit CBICSSeqMgr(uint32_t seed = 0) : sequence_(seed) {}

  // True when the pair is among the last kRingSize recorded pairs (nothing is recorded then);
  // otherwise records it, replacing the oldest, and answers false.
  bool CheckAndAdd(uint16_t first, uint16_t second);

  // The sequence number of the next command sent (the counter's low 16 bits); advances it.
  uint16_t NextSequence() { return static_cast<uint16_t>(sequence_++); }
  uint32_t sequence() const { return sequence_; }

 private:
  uint32_t sequence_;
  std::array<uint32_t, kRingSize> ring_{};
  int write_index_ = 0;
  // Slots written so far: the others hold no pair, not the pair (0, 0).
  int recorded_ = 0;
};

namespace nsvyra::av {
using ::CBICSSeqMgr;
}  // namespace nsvyra::av
