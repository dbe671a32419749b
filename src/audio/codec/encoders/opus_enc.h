// The Opus frame encoder. Gathers 1 to 5 frames of 20 ms and codes them as one packet of that
// duration; in-band recovery data stays off.
#pragma once

#include "audio/codec/encoders/frame_encoder.h"

struct OpusEncoder;

class COPUSEnc final : public CEncBase {
 public:
  COPUSEnc(int32_t rateHz, int32_t channels, int32_t bitsPerSecond);
  ~COPUSEnc() override;

  // False when libopus refused the format; such an object codes nothing.
  bool IsValid() const { return encoder_ != nullptr; }

  void SetInput(CDatBuf* frame) override;
  int32_t GetEncoded(std::span<uint8_t> out, uint64_t* info) override;
  int32_t ResetEncoder() override;
  void SetBitRate(int32_t bitsPerSecond) override;
  void SetPacketSizeInband(uint32_t frames) override;
  void SetPacketRedundance(uint32_t lossPercent) override;

  // Five frames of 20 ms of 48 kHz stereo, the largest packet of the encoder table.
  static constexpr uint32_t kGatherBytes = 5 * 960 * 2 * sizeof(int16_t);

 private:
  OpusEncoder* encoder_ = nullptr;
  AVScopePtr<CDatBuf> frame_;
  int32_t channels_;
  uint32_t framesPerPacket_ = 1;
  uint32_t gatheredFrames_ = 0;
  uint32_t gatheredBytes_ = 0;
  alignas(int16_t) uint8_t gather_[kGatherBytes] = {};
};
