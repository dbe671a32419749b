/*
 * Passes PCM through untouched: SetInput holds one frame and GetEncoded uses it up, so
 * ResetEncoder has only an unsent frame to drop.
 */
#include "audio/codec/encoders/pcm_enc.h"

#include <algorithm>
#include <cstring>

void CPCMEnc::SetInput(CDatBuf* frame) { frame_ = AVScopePtr<CDatBuf>::Retain(frame); }

int32_t CPCMEnc::GetEncoded(std::span<uint8_t> out, uint64_t* info) {
  if (info) *info = 0;
  if (!frame_) return 0;
  const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(out.size()), frame_->length());
  if (n > 0) std::memcpy(out.data(), frame_->data(), n);
  frame_.reset();
  return static_cast<int32_t>(n);
}

int32_t CPCMEnc::ResetEncoder() {
  frame_.reset();
  return 0;
}
