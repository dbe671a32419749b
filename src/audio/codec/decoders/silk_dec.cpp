#include "audio/codec/decoders/silk_dec.h"

#include <algorithm>

#include "audio/graph/log.h"

namespace {

constexpr uint32_t kLengthWordBytes = 2;
// A run of this many lost frames counts as one burst.
constexpr uint32_t kBurstRunLength = 3;
// Packets of up to this many frames count a lost first frame into a run.
constexpr uint32_t kRunPacketFramesMax = 4;
constexpr int32_t kHzPerKHz = 1000;

uint32_t ReadLengthWord(const uint8_t* p) { return p[0] | (static_cast<uint32_t>(p[1]) << 8); }

}  // namespace

CSILKDec::CSILKDec(int32_t rateHz)
    : samplesPerFrame_(static_cast<uint32_t>(std::max(rateHz, 0) * kSilkFrameMs / 1000)) {
  SKP_Silk_SDK_InitDecoder(&state_);
  control_.API_sampleRate = rateHz;
  control_.framesPerPacket = 1;
}

void CSILKDec::SetInput(CDatBuf* packet) {
  packet_ = AVScopePtr<CDatBuf>::Retain(packet);
  framesRemaining_ = static_cast<uint32_t>(std::max(control_.framesPerPacket, 1));
}

void CSILKDec::ResetDecoder() {
  packet_.reset();
  SKP_Silk_SDK_InitDecoder(&state_);
  control_.framesPerPacket = 1;
  control_.moreInternalDecoderFrames = 0;
  framesRemaining_ = 0;
  ClearLossState();
  ClearStats();
  previousInternalRateHz_ = 0;
}

void CSILKDec::ClearLossState() {
  position_ = 0;
  framesOfLastPacket_ = 1;
  runLength_ = 0;
  inRun_ = false;
}

void CSILKDec::ClearStats() {
  bursts_ = 0;
  lostFrames_ = 0;
  internalRateHz_ = 0;
}

std::span<const uint8_t> CSILKDec::Payload(const CDatBuf& packet) {
  if (packet.flags & DBF_CONCEAL) return {};
  const uint32_t length = packet.length();
  if (length <= kLengthWordBytes || !packet.data()) return {};
  const uint32_t coded = ReadLengthWord(packet.data());
  if (coded < 1 || coded > length - kLengthWordBytes) return {};
  return {packet.data() + kLengthWordBytes, coded};
}

int32_t CSILKDec::GetFrame(std::span<uint8_t> out, JitterFrameInfo& info) {
  info.lost = false;
  info.framesBuffered = 0;
  if (!packet_) return 0;
  // A frame that does not fit is not decoded at all, so the packet keeps its place.
  if (out.size() < samplesPerFrame_ * sizeof(int16_t)) return 0;

  const std::span<const uint8_t> payload = Payload(*packet_);
  const bool lost = payload.empty();
  auto* pcm = reinterpret_cast<int16_t*>(out.data());
  int16_t samples = static_cast<int16_t>(std::min<size_t>(out.size() / sizeof(int16_t), INT16_MAX));
  int32_t result;
  if (lost) {
    result = SKP_Silk_SDK_Decode(&state_, &control_, 1, nullptr, 0, pcm, &samples);
    if (framesRemaining_ > 0) --framesRemaining_;
    info.framesBuffered = framesRemaining_;
  } else {
    result = SKP_Silk_SDK_Decode(&state_, &control_, 0, payload.data(),
                                 static_cast<int32_t>(payload.size()), pcm, &samples);
    info.framesBuffered = static_cast<uint32_t>(std::max(control_.moreInternalDecoderFrames, 0));
  }
  if (result != kSilkOk) {
    // The payload is refused as a whole: nothing more comes of this packet.
    packet_.reset();
    info.framesBuffered = 0;
    return 0;
  }

  internalRateHz_ = static_cast<uint32_t>(state_.InternalRateKHz() * kHzPerKHz);
  if (internalRateHz_ != previousInternalRateHz_) {
    KELD_LOG(kKeldInfo, "[Info]!!!last Silk CodecSilkInternalFs=%u, newInternalFs = %u,",
             previousInternalRateHz_, internalRateHz_);
    previousInternalRateHz_ = internalRateHz_;
  }
  info.lost = lost;
  if (!lost) framesOfLastPacket_ = packet_->framesPerBuffer;
  CountLoss(lost, info.framesBuffered);
  if (info.framesBuffered < 1) packet_.reset();
  return samples * static_cast<int32_t>(sizeof(int16_t));
}

// Follows the frame's place in its packet and counts the frames lost inside a run: a packet's
// lost first frame opens a run, later lost frames extend it, a good frame or a packet's last
// frame ends it.
void CSILKDec::CountLoss(bool lost, uint32_t framesBuffered) {
  const uint32_t frames = framesOfLastPacket_;
  if (framesBuffered == 1) {
    if (frames == 1) {
      ++position_;
    } else if (frames >= 2) {
      position_ = position_ < frames ? position_ + 1 : 1;
    }
  } else if (framesBuffered == 0) {
    position_ = 0;
  }
  bool first = false;
  bool last = false;
  if (frames == 1) {
    first = last = position_ == 0;
  } else if (frames >= 2) {
    first = position_ == 1;
    last = position_ == 0;
  }
  auto extendRun = [this] {
    ++lostFrames_;
    if (++runLength_ == kBurstRunLength) ++bursts_;
  };
  if (!first && inRun_) {
    if (lost) {
      extendRun();
    } else {
      inRun_ = false;
    }
  }
  if (last) inRun_ = false;
  if (!first) return;
  if (!lost) {
    runLength_ = 0;
    inRun_ = false;
  } else if (frames >= 2 && frames <= kRunPacketFramesMax) {
    inRun_ = true;
    extendRun();
  } else if (frames == 1) {
    ++lostFrames_;
    runLength_ = 1;
    inRun_ = true;
  }
}

int32_t CSILKDec::GetFec(std::span<const uint8_t> packet, std::span<uint8_t> out, uint32_t* size) {
  if (packet.data() == nullptr || out.data() == nullptr || size == nullptr) return -1;
  if (packet.size() <= kLengthWordBytes || out.size() <= kLengthWordBytes) return -1;
  const uint32_t coded = ReadLengthWord(packet.data());
  if (coded > packet.size() - kLengthWordBytes) return -1;
  out[0] = out[1] = 0;
  const size_t room = std::min<size_t>(out.size() - kLengthWordBytes, INT16_MAX);
  int16_t n = static_cast<int16_t>(room);
  SKP_Silk_SDK_search_for_LBRR(packet.data() + kLengthWordBytes, static_cast<int32_t>(coded),
                               static_cast<int32_t>(packet.size() - kLengthWordBytes),
                               out.data() + kLengthWordBytes, &n);
  if (n < 1) return -1;
  out[0] = static_cast<uint8_t>(n);
  out[1] = static_cast<uint8_t>(static_cast<uint16_t>(n) >> 8);
  // The recovered packet is its length word and the payload behind it.
  *size = static_cast<uint32_t>(n) + kLengthWordBytes;
  return 0;
}
