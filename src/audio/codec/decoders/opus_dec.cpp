#include "audio/codec/decoders/opus_dec.h"

#include <opus.h>

#include <algorithm>
#include <cstring>

namespace {

// libopus's switch for in-band recovery data. Only encoders take it; a decoder refuses, and the
// decoder recovers through decode_fec instead.
constexpr int kOpusInbandFecRequest = 4012;
// Concealment and recovery decode whole multiples of 2.5 ms.
constexpr int32_t kPlcStepsPerSecond = 400;
// A lost frame adds this much to the lost-frame count, and a run of lost frames this long
// counts one burst.
constexpr uint32_t kLostFrameWeight = 2;
constexpr uint32_t kBurstRunLength = 2;

}  // namespace

COPUSDec::COPUSDec(int32_t rateHz, int32_t channels)
    : channels_(std::clamp(channels, 1, 2)), rateHz_(rateHz) {
  int error = OPUS_OK;
  decoder_ = opus_decoder_create(rateHz, channels_, &error);
  if (error != OPUS_OK) decoder_ = nullptr;
  if (decoder_) opus_decoder_ctl(decoder_, kOpusInbandFecRequest, 1);
}

COPUSDec::~COPUSDec() {
  if (decoder_) opus_decoder_destroy(decoder_);
}

void COPUSDec::SetInput(CDatBuf* packet) { packet_ = AVScopePtr<CDatBuf>::Retain(packet); }

void COPUSDec::ResetDecoder() {
  packet_.reset();
  storeBytes_ = 0;
  ClearStats();
  if (decoder_) {
    opus_decoder_ctl(decoder_, OPUS_RESET_STATE);
    opus_decoder_ctl(decoder_, kOpusInbandFecRequest, 1);
  }
}

void COPUSDec::ClearStats() {
  runLength_ = 0;
  bursts_ = 0;
  lostFrames_ = 0;
  lostState_ = false;
}

bool COPUSDec::DecodeOnce(const JitterFrameInfo& info, bool* lost) {
  const uint32_t frameBytes = static_cast<uint32_t>(channels_) * sizeof(int16_t);
  const int32_t free = static_cast<int32_t>((sizeof store_ - storeBytes_) / frameBytes);
  int16_t* at = store_ + storeBytes_ / sizeof(int16_t);
  const bool conceal = (packet_->flags & DBF_CONCEAL) || packet_->length() == 0;
  int decoded;
  if (conceal || info.fecRequest) {
    // The missing audio lasts as long as the last packet did.
    opus_int32 duration = 0;
    opus_decoder_ctl(decoder_, OPUS_GET_LAST_PACKET_DURATION(&duration));
    const int32_t step = rateHz_ / kPlcStepsPerSecond;
    const int32_t samples = step > 0 ? std::min(duration, free) / step * step : 0;
    if (samples <= 0) return false;
    decoded = conceal ? opus_decode(decoder_, nullptr, 0, at, samples, 1)
                      : opus_decode(decoder_, packet_->data(),
                                    static_cast<opus_int32>(packet_->length()), at, samples, 1);
    *lost = conceal;
  } else {
    decoded = opus_decode(decoder_, packet_->data(), static_cast<opus_int32>(packet_->length()), at,
                          std::min(kMaxFrameSamples, free), 0);
  }
  if (decoded < 0) return false;
  storeBytes_ += static_cast<uint32_t>(decoded) * frameBytes;
  return true;
}

int32_t COPUSDec::GetFrame(std::span<uint8_t> out, JitterFrameInfo& info) {
  info.lost = false;
  info.framesBuffered = 0;
  if (!packet_ || !decoder_) return 0;
  const auto room = static_cast<uint32_t>(out.size());
  // A frame is whole samples of every channel, and one larger than the store could never be
  // filled.
  if (room == 0 || room % (channels_ * sizeof(int16_t)) != 0 || room > sizeof store_) return 0;
  bool lost = false;
  if (storeBytes_ < room) {
    DecodeOnce(info, &lost);
    if (storeBytes_ < room) return 0;
  }
  std::memcpy(out.data(), store_, room);
  storeBytes_ -= room;
  std::memmove(store_, reinterpret_cast<uint8_t*>(store_) + room, storeBytes_);
  info.framesBuffered = storeBytes_ / room;
  info.lost = lost;
  if (info.framesBuffered < 1) packet_.reset();
  CountFrame(lost);
  return static_cast<int32_t>(room);
}

void COPUSDec::CountFrame(bool lost) {
  if (lost) {
    lostFrames_ += kLostFrameWeight;
    lostState_ = true;
  } else {
    lostState_ = false;
  }
  if (lostState_) {
    if (++runLength_ == kBurstRunLength) ++bursts_;
  } else {
    runLength_ = 0;
    bursts_ = 0;
  }
}

int32_t COPUSDec::GetFec(std::span<const uint8_t> packet, std::span<uint8_t> out, uint32_t* size) {
  if (size && packet.data() && out.data() && packet.size() <= out.size()) {
    std::memcpy(out.data(), packet.data(), packet.size());
    *size = static_cast<uint32_t>(packet.size());
  }
  return -1;
}
