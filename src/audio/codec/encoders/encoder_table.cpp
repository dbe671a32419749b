/*
 * Maps a row index to a stream format and to the factory that builds its encoder. CreateEncoder
 * hands the row's rate, channels and default bit rate to that factory, while the size functions
 * work from the same rows, so buffers sized by them follow the table when it changes. The table is
 * constant and nothing here keeps state between calls.
 */
#include "audio/codec/encoders/encoder_table.h"

#include <algorithm>
#include <array>

#include "audio/codec/encoders/opus_enc.h"
#include "audio/codec/encoders/pcm_enc.h"
#include "audio/codec/encoders/silk_enc.h"
#include "audio/graph/stream_type.h"

namespace {

std::unique_ptr<CEncBase> NewPcm(uint32_t, uint32_t, int32_t) {
  return std::make_unique<CPCMEnc>();
}
std::unique_ptr<CEncBase> NewSilk(uint32_t rateHz, uint32_t channels, int32_t bitsPerSecond) {
  return std::make_unique<CSILKEnc>(static_cast<int32_t>(rateHz), static_cast<int32_t>(channels),
                                    bitsPerSecond);
}
std::unique_ptr<CEncBase> NewOpus(uint32_t rateHz, uint32_t channels, int32_t bitsPerSecond) {
  auto encoder = std::make_unique<COPUSEnc>(static_cast<int32_t>(rateHz),
                                            static_cast<int32_t>(channels), bitsPerSecond);
  // A refused format becomes null here, so callers of CreateEncoder need only one check.
  if (!encoder->IsValid()) return nullptr;
  return encoder;
}

constexpr uint32_t kBits = 16;
constexpr uint32_t kSilkLargestBytes = 350;
constexpr uint32_t kOpusLargestBytes = 1060;
// A PCM packet is the frame itself: rate x 2 bytes / 50 frames a second.
constexpr uint32_t kPcmLargestBytes = 8000 * 2 / 50;

// The position of a row is its codec id, so reordering or inserting rows changes what existing ids
// mean.
constexpr std::array<EncoderRow, kEncoderRowCount> kRows = {{
    {16000, 1, kBits, kFrame20msUnits, kStrmTypeSilk, 42200, NewSilk, kSilkLargestBytes},
    {8000, 1, kBits, kFrame20msUnits, kStrmTypeSilk, 15000, NewSilk, kSilkLargestBytes},
    {8000, 1, kBits, kFrame20msUnits, kStrmTypePcm, 128000, NewPcm, kPcmLargestBytes},
    {48000, 1, kBits, kFrame20msUnits, kStrmTypeOpus, 40000, NewOpus, kOpusLargestBytes},
    {16000, 1, kBits, kFrame20msUnits, kStrmTypeOpus, 40000, NewOpus, kOpusLargestBytes},
    {48000, 2, kBits, kFrame20msUnits, kStrmTypeOpus, 40000, NewOpus, kOpusLargestBytes},
    {16000, 2, kBits, kFrame20msUnits, kStrmTypeOpus, 40000, NewOpus, kOpusLargestBytes},
}};

// The product needs 64 bits: 48000 Hz times 200000 units is 9.6 billion. For 48 kHz stereo this
// gives 960 samples x 2 channels x 16 bits / 8 = 3840 bytes.
uint32_t FrameBytes(const EncoderRow& row) {
  return static_cast<uint32_t>(uint64_t{row.rateHz} * row.frameDuration / kMediaUnitsPerSecond) *
         row.channels * row.bitsPerSample / 8;
}

}  // namespace

std::span<const EncoderRow> EncoderTable() { return kRows; }

std::unique_ptr<CEncBase> CreateEncoder(int32_t row) {
  if (row < 0 || row >= kEncoderRowCount) return nullptr;
  const EncoderRow& r = kRows[row];
  return r.create(r.rateHz, r.channels, r.defaultBitRate);
}

uint32_t PcmFrameBytes(int32_t row) {
  return row >= 0 && row < kEncoderRowCount ? FrameBytes(kRows[row]) : 0;
}

// With the present rows this is 3840, from 48 kHz stereo.
uint32_t LargestPcmFrameBytes() {
  uint32_t largest = 0;
  for (const EncoderRow& r : kRows) largest = std::max(largest, FrameBytes(r));
  return largest;
}

uint32_t LargestEncodedFrameBytes() {
  uint32_t largest = 0;
  for (const EncoderRow& r : kRows) largest = std::max(largest, r.largestFrameBytes);
  return largest;
}
