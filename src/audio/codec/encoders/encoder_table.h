// The seven stream formats that the send side codes, each with its codec, default bit rate and
// largest packet. The row index is the codec id of the send side.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "audio/codec/encoders/frame_encoder.h"

struct EncoderRow {
  uint32_t rateHz;
  uint32_t channels;
  uint32_t bitsPerSample;
  uint32_t frameDuration;  // 100 ns units
  uint32_t type;           // stream type code of the packets
  int32_t defaultBitRate;  // bits/s
  std::unique_ptr<CEncBase> (*create)(uint32_t rateHz, uint32_t channels, int32_t bitsPerSecond);
  uint32_t largestFrameBytes;  // the largest packet of one frame
};

inline constexpr int32_t kEncoderRowCount = 7;
std::span<const EncoderRow> EncoderTable();

// A new encoder for the row with its default bit rate; null outside the table or when the codec
// refused.
std::unique_ptr<CEncBase> CreateEncoder(int32_t row);
// Bytes of one 20 ms PCM input frame of the row (0 outside the table), and the largest of them.
uint32_t PcmFrameBytes(int32_t row);
uint32_t LargestPcmFrameBytes();
// The largest packet of any row.
uint32_t LargestEncodedFrameBytes();
