#include "audio/codec/silk/silk_recovery_flag.h"

#include <opus.h>

namespace {

// The start of libopus's range decoder, enough to read bits of probability one half.
class RangeBitReader {
 public:
  explicit RangeBitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {
    remainder_ = NextByte();
    value_ = kRangeTop - 1 - (remainder_ >> 1);
    Normalise();
  }

  bool ReadHalfBit() {
    const uint32_t half = range_ >> 1;
    const bool set = value_ < half;
    if (!set) value_ -= half;
    range_ = set ? half : range_ - half;
    Normalise();
    return set;
  }

 private:
  static constexpr uint32_t kRangeTop = 128;  // the range right after the first byte
  static constexpr uint32_t kRangeBottom = 1u << 23;
  static constexpr uint32_t kValueMask = 0x7FFFFFFF;

  uint32_t NextByte() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }

  void Normalise() {
    while (range_ <= kRangeBottom) {
      range_ <<= 8;
      uint32_t symbol = remainder_;
      remainder_ = NextByte();
      symbol = ((symbol << 8) | remainder_) >> 1;
      value_ = ((value_ << 8) + (0xFF & ~symbol)) & kValueMask;
    }
  }

  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
  uint32_t range_ = kRangeTop;
  uint32_t value_ = 0;
  uint32_t remainder_ = 0;
};

constexpr int kSilkFrameSamplesAt48k = 960;
constexpr int kMaxOpusFrames = 48;

}  // namespace

bool SilkPacketHasRecovery(std::span<const uint8_t> coded) {
  if (coded.empty() || opus_packet_get_nb_channels(coded.data()) != 1) return false;
  unsigned char toc = 0;
  const unsigned char* frames[kMaxOpusFrames];
  opus_int16 sizes[kMaxOpusFrames];
  const int count = opus_packet_parse(coded.data(), static_cast<opus_int32>(coded.size()), &toc,
                                      frames, sizes, nullptr);
  if (count < 1 || sizes[0] < 1) return false;
  // A frame of 10 or 20 ms holds one SILK frame, one of 40 or 60 ms two or three; each has its
  // voice-activity flag ahead of the recovery flag.
  const int samples = opus_packet_get_samples_per_frame(coded.data(), 48000);
  const int silkFrames = samples <= kSilkFrameSamplesAt48k ? 1 : samples / kSilkFrameSamplesAt48k;
  RangeBitReader reader(std::span(frames[0], static_cast<size_t>(sizes[0])));
  for (int i = 0; i < silkFrames; ++i) reader.ReadHalfBit();
  return reader.ReadHalfBit();
}
