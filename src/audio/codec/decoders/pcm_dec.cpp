/*
 * Passes PCM through untouched: SetInput holds one packet and the next GetFrame uses it up, so a
 * further call without new input returns 0.
 */
#include "audio/codec/decoders/pcm_dec.h"

#include <algorithm>
#include <cstring>

void CPCMDec::SetInput(CDatBuf* packet) { packet_ = AVScopePtr<CDatBuf>::Retain(packet); }

int32_t CPCMDec::GetFrame(std::span<uint8_t> out, JitterFrameInfo& info) {
  info.lost = false;
  info.framesBuffered = 0;
  if (!packet_) return 0;
  const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(out.size()), packet_->length());
  if (n > 0) std::memcpy(out.data(), packet_->data(), n);
  packet_.reset();
  return static_cast<int32_t>(n);
}
