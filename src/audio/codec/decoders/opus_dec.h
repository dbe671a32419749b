// The Opus frame decoder. A packet of any duration is decoded into a store and handed out one
// frame (the size the caller asks for) a call; a lost packet is concealed, and on request the
// in-band recovery data of a packet restores the one lost before it.
#pragma once

#include "audio/codec/decoders/frame_decoder.h"

struct OpusDecoder;

class COPUSDec final : public CDecBase {
 public:
  COPUSDec(int32_t rateHz, int32_t channels);
  ~COPUSDec() override;

  // False when libopus refused the format; such an object decodes nothing.
  bool IsValid() const { return decoder_ != nullptr; }

  void SetInput(CDatBuf* packet) override;
  int32_t GetFrame(std::span<uint8_t> out, JitterFrameInfo& info) override;
  void ResetDecoder() override;
  uint32_t GetBurstCount() override { return bursts_; }
  uint32_t GetLostFrames() override { return lostFrames_; }
  void ClearStats() override;
  uint32_t GetInternalRate() override { return static_cast<uint32_t>(rateHz_); }
  int32_t GetStatus() override { return -1; }
  // Opus recovers through GetFrame with JitterFrameInfo::fecRequest: this copies the packet
  // into `out` when it fits, sets *size to its length and answers -1.
  int32_t GetFec(std::span<const uint8_t> packet, std::span<uint8_t> out, uint32_t* size) override;

  // The longest frame libopus decodes, in samples per channel (120 ms at 48 kHz).
  static constexpr int32_t kMaxFrameSamples = 5760;

 private:
  // Decodes into the free part of the store; false when libopus refused.
  bool DecodeOnce(const JitterFrameInfo& info, bool* lost);
  void CountFrame(bool lost);

  OpusDecoder* decoder_ = nullptr;
  AVScopePtr<CDatBuf> packet_;
  int32_t channels_;
  int32_t rateHz_;
  // Decoded samples not yet handed out.
  int16_t store_[kMaxFrameSamples * 2] = {};
  uint32_t storeBytes_ = 0;

  uint32_t lostFrames_ = 0;
  bool lostState_ = false;
  uint32_t runLength_ = 0;
  uint32_t bursts_ = 0;
};
