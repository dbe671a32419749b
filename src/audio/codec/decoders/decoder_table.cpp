/*
 * Maps a stream's codec and format to a row number, and a row number to a new decoder or a frame
 * size. Callers look the row up once with FindDecoderRow and pass its index on; an index outside
 * the table, such as the -1 of a failed search, gives null or 0. The table is constant, so lookups
 * share no changing state.
 */
#include "audio/codec/decoders/decoder_table.h"

#include <algorithm>
#include <array>

#include "audio/codec/decoders/opus_dec.h"
#include "audio/codec/decoders/pcm_dec.h"
#include "audio/codec/decoders/silk_dec.h"
#include "audio/graph/stream_type.h"

namespace {

std::unique_ptr<CDecBase> NewPcm(uint32_t, uint32_t) { return std::make_unique<CPCMDec>(); }
std::unique_ptr<CDecBase> NewSilk(uint32_t rateHz, uint32_t) {
  return std::make_unique<CSILKDec>(static_cast<int32_t>(rateHz));
}
std::unique_ptr<CDecBase> NewOpus(uint32_t rateHz, uint32_t channels) {
  auto decoder =
      std::make_unique<COPUSDec>(static_cast<int32_t>(rateHz), static_cast<int32_t>(channels));
  // The object exists even when its codec could not be set up, so that case is turned into null
  // here.
  if (!decoder->IsValid()) return nullptr;
  return decoder;
}

constexpr uint32_t kBits = 16;
// The position is the codec id, so reordering rows changes the ids.
constexpr std::array<DecoderRow, kDecoderRowCount> kRows = {{
    {8000, 1, kBits, kFrame20msUnits, kStrmTypePcm, NewPcm},
    {16000, 1, kBits, kFrame20msUnits, kStrmTypeSilk, NewSilk},
    {8000, 1, kBits, kFrame20msUnits, kStrmTypeSilk, NewSilk},
    {48000, 1, kBits, kFrame20msUnits, kStrmTypeOpus, NewOpus},
    {16000, 1, kBits, kFrame20msUnits, kStrmTypeOpus, NewOpus},
    {48000, 2, kBits, kFrame20msUnits, kStrmTypeOpus, NewOpus},
    {16000, 2, kBits, kFrame20msUnits, kStrmTypeOpus, NewOpus},
}};

uint32_t FrameBytes(const DecoderRow& row) {
  // The product needs 64 bits: 48000 Hz times 200000 units is 9.6 billion. Divided down it gives
  // 960 samples, and with 2 channels of 16 bits 3840 bytes.
  return static_cast<uint32_t>(uint64_t{row.rateHz} * row.frameDuration / kMediaUnitsPerSecond) *
         row.channels * row.bitsPerSample / 8;
}

}  // namespace

std::span<const DecoderRow> DecoderTable() { return kRows; }

int32_t FindDecoderRow(uint32_t type, uint32_t rateHz, uint32_t channels, uint32_t bitsPerSample) {
  for (int32_t i = 0; i < kDecoderRowCount; ++i) {
    const DecoderRow& r = kRows[i];
    // All four values must match: Opus at 48000 Hz with 2 channels and 16 bits gives 5, Silk with
    // 2 channels gives -1.
    if (r.type == type && r.rateHz == rateHz && r.channels == channels &&
        r.bitsPerSample == bitsPerSample) {
      return i;
    }
  }
  return -1;
}

std::unique_ptr<CDecBase> CreateDecoder(int32_t row) {
  if (row < 0 || row >= kDecoderRowCount) return nullptr;
  return kRows[row].create(kRows[row].rateHz, kRows[row].channels);
}

uint32_t DecodedFrameBytes(int32_t row) {
  return row >= 0 && row < kDecoderRowCount ? FrameBytes(kRows[row]) : 0;
}

uint32_t LargestDecodedFrameBytes() {
  uint32_t largest = 0;
  for (const DecoderRow& r : kRows) largest = std::max(largest, FrameBytes(r));
  return largest;
}
