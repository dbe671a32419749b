// The frame encoders of the send side: one object turns 20 ms PCM frames into coded packets of
// one to five frames, with the bit rate, packet span and expected loss that the encoder node
// applies between two frames. The encoder node creates them from the encoder table
// (encoder_table.h) and owns them.
//
// Not thread-safe: the encoder node calls them on the capture thread, and applies settings
// under its own lock between two frames.
#pragma once

#include <cstdint>
#include <span>

#include "audio/graph/data_buffer.h"

class CEncBase {
 public:
  virtual ~CEncBase() = default;

  // Keeps a reference to the next PCM frame (replacing the one before).
  virtual void SetInput(CDatBuf* frame) = 0;
  // Codes the pending frame into `out`: the bytes of a finished packet, or 0 while a packet is
  // still being gathered, when nothing is pending or when the codec failed. Never writes past
  // `out`. *info receives the side information of the packet (0 when the codec has none).
  virtual int32_t GetEncoded(std::span<uint8_t> out, uint64_t* info) = 0;
  // The codec's look-ahead in ms.
  virtual int32_t GetDelay() { return 0; }
  // Drops what is pending or being gathered and starts the codec afresh.
  virtual int32_t ResetEncoder() = 0;
  virtual void SetBitRate(int32_t bitsPerSecond) {}
  // Two words the node passes on unchanged; only the SILK encoder reads anything into them.
  virtual void SetCodecWord1(uint32_t value) {}
  virtual void SetCodecWord2(uint32_t value) {}
  // Frames of 20 ms in one packet, 1 to 5.
  virtual void SetPacketSizeInband(uint32_t frames) {}
  // The loss in percent that the in-band recovery data is sized for.
  virtual void SetPacketRedundance(uint32_t lossPercent) {}
  // The bit rate together with the server's error-correction group (N data, M parity packets).
  virtual void SetBitRateEx(uint32_t groupData, uint32_t groupParity, int32_t bitsPerSecond) {
    SetBitRate(bitsPerSecond);
  }
  virtual uint32_t GetStatus() { return 0; }
};
