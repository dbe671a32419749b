/*
 * Packs each pair into one 32-bit word and looks it up in a ring of recent ones.
 */
#include "platform/pack/seq_mgr.h"

bool CBICSSeqMgr::CheckAndAdd(uint16_t first, uint16_t second) {
  // (1, 2) becomes 0x00020001 and (2, 1) becomes 0x00010002, so order matters.
  const uint32_t pair = uint32_t{first} | uint32_t{second} << 16;
  for (int i = 0; i < recorded_; ++i) {
    if (ring_[static_cast<size_t>(i)] == pair) return true;
  }
  ring_[static_cast<size_t>(write_index_)] = pair;
  write_index_ = (write_index_ + 1) % kRingSize;
  if (recorded_ < kRingSize) ++recorded_;
  return false;
}
