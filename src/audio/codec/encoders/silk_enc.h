// The SILK frame encoder (mono). A packet is the coded payload led by its length as a 16-bit
// little-endian word. A new packet span takes effect after the next finished packet, so a
// packet is never cut short; nine empty results in a row restart the codec with its settings.
#pragma once

#include "audio/codec/encoders/frame_encoder.h"
#include "audio/codec/silk/silk_sdk.h"

class CSILKEnc final : public CEncBase {
 public:
  CSILKEnc(int32_t rateHz, int32_t channels, int32_t bitsPerSecond);

  void SetInput(CDatBuf* frame) override;
  int32_t GetEncoded(std::span<uint8_t> out, uint64_t* info) override;
  int32_t ResetEncoder() override;
  void SetBitRate(int32_t bitsPerSecond) override;
  void SetCodecWord1(uint32_t value) override;
  void SetCodecWord2(uint32_t value) override;
  void SetPacketSizeInband(uint32_t frames) override;
  void SetPacketRedundance(uint32_t lossPercent) override;

  const SKP_SILK_SDK_EncControlStruct& control() const { return control_; }

 private:
  // Restarts the codec; the settings survive.
  void Restart();

  AVScopePtr<CDatBuf> frame_;
  SKP_SILK_SDK_EncControlStruct control_{};
  SilkEncoderState state_;
  int32_t rateHz_;
  bool packetSizePending_ = false;
  int32_t pendingPacketSize_ = 0;
  bool freshlyReset_ = false;
  uint32_t emptyOutputs_ = 0;
};
