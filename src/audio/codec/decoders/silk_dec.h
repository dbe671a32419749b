// The SILK frame decoder. A packet is the coded payload led by its length as a 16-bit
// little-endian word; a packet of several frames gives one 20 ms frame a call. Counts lost
// frames and bursts of loss as the receive statistics define them.
#pragma once

#include "audio/codec/decoders/frame_decoder.h"
#include "audio/codec/silk/silk_sdk.h"

class CSILKDec final : public CDecBase {
 public:
  explicit CSILKDec(int32_t rateHz);

  void SetInput(CDatBuf* packet) override;
  int32_t GetFrame(std::span<uint8_t> out, JitterFrameInfo& info) override;
  void ResetDecoder() override;
  uint32_t GetBurstCount() override { return bursts_; }
  uint32_t GetLostFrames() override { return lostFrames_; }
  void ClearStats() override;
  uint32_t GetInternalRate() override { return internalRateHz_; }
  int32_t GetFec(std::span<const uint8_t> packet, std::span<uint8_t> out, uint32_t* size) override;

 private:
  // The payload behind the length word, or an empty span when the packet must be concealed.
  static std::span<const uint8_t> Payload(const CDatBuf& packet);
  void CountLoss(bool lost, uint32_t framesBuffered);
  void ClearLossState();

  AVScopePtr<CDatBuf> packet_;
  SilkDecoderState state_;
  SKP_SILK_SDK_DecControlStruct control_{};
  uint32_t framesRemaining_ = 0;
  uint32_t samplesPerFrame_;

  // Loss statistics: where in its packet the last frame stood, and the run of lost frames.
  uint32_t position_ = 0;
  uint32_t framesOfLastPacket_ = 1;
  uint32_t lostFrames_ = 0;
  uint32_t runLength_ = 0;
  bool inRun_ = false;
  uint32_t bursts_ = 0;
  uint32_t internalRateHz_ = 0;
  uint32_t previousInternalRateHz_ = 0;
};
