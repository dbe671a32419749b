// The seven stream formats that the receive side decodes, and the frame decoder each one gets.
// The row index is the codec id of the receive side. Shared by the jitter buffer, which decodes,
// and the decoder node, which follows the stream's format.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "audio/codec/decoders/frame_decoder.h"

struct DecoderRow {
  uint32_t rateHz;
  uint32_t channels;
  uint32_t bitsPerSample;
  uint32_t frameDuration;  // 100 ns units
  uint32_t type;           // stream type code of the packets
  std::unique_ptr<CDecBase> (*create)(uint32_t rateHz, uint32_t channels);
};

std::span<const DecoderRow> DecoderTable();
inline constexpr int32_t kDecoderRowCount = 7;

// The first row with that codec and format; -1 when none has it.
int32_t FindDecoderRow(uint32_t type, uint32_t rateHz, uint32_t channels, uint32_t bitsPerSample);
// A new decoder for the row; null for an index outside the table or when the codec refused.
std::unique_ptr<CDecBase> CreateDecoder(int32_t row);
// Bytes of one decoded 20 ms frame of the row (0 outside the table), and the largest of them.
uint32_t DecodedFrameBytes(int32_t row);
uint32_t LargestDecodedFrameBytes();
