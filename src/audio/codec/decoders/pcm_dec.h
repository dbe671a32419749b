// The PCM "decoder": a packet of PCM is its own frame.
#pragma once

#include "audio/codec/decoders/frame_decoder.h"

class CPCMDec final : public CDecBase {
 public:
  void SetInput(CDatBuf* packet) override;
  // Copies as much of the packet as fits and drops it.
  int32_t GetFrame(std::span<uint8_t> out, JitterFrameInfo& info) override;
  void ResetDecoder() override { packet_.reset(); }

 private:
  AVScopePtr<CDatBuf> packet_;
};
