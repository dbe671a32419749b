// The PCM "encoder": a frame is its own packet.
#pragma once

#include "audio/codec/encoders/frame_encoder.h"

class CPCMEnc final : public CEncBase {
 public:
  void SetInput(CDatBuf* frame) override;
  // Copies as much of the frame as fits and drops it.
  int32_t GetEncoded(std::span<uint8_t> out, uint64_t* info) override;
  int32_t ResetEncoder() override;

 private:
  AVScopePtr<CDatBuf> frame_;
};
