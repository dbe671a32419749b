/*
 * Feeds 20 ms PCM frames to the SILK codec and puts a length word before each payload it returns.
 * The setters only edit control_, which is handed to the codec with each frame, so a change takes
 * effect from the next GetEncoded. The packet span is the exception: once coding has begun it
 * waits in pendingPacketSize_ until a packet is finished. ResetEncoder starts over from defaults,
 * while Restart renews the codec state alone.
 */
#include "audio/codec/encoders/silk_enc.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "audio/graph/log.h"

namespace {

constexpr int32_t kMaxInternalRateHz = 24000;
constexpr int32_t kComplexityHigh = 2;
constexpr int32_t kComplexityMedium = 1;
constexpr uint32_t kLengthWordBytes = 2;
// Empty results in a row after which the codec is restarted.
constexpr uint32_t kMaxEmptyOutputs = 8;

}  // namespace

// rateHz_ must be set before ResetEncoder runs, which derives the API rate and packet size from
// it.
CSILKEnc::CSILKEnc(int32_t rateHz, int32_t channels, int32_t bitsPerSecond) : rateHz_(rateHz) {
  ResetEncoder();
  KELD_LOG(kKeldInfo, "[INFO] SILKEnc: Create [SampleRate=%d, Ch=%d, BitRate=%d]\n", rateHz,
           channels, bitsPerSecond);
}

void CSILKEnc::SetInput(CDatBuf* frame) { frame_ = AVScopePtr<CDatBuf>::Retain(frame); }

int32_t CSILKEnc::ResetEncoder() {
  frame_.reset();
  SKP_Silk_SDK_InitEncoder(&state_, &control_);
  // The defaults speak of the codec; the rate of the frames it is given stays.
  control_.API_sampleRate = rateHz_;
  // The span returns to one frame, 320 samples at 16000 Hz, and a waiting change is dropped;
  // callers wanting a longer span set it again.
  control_.packetSize = rateHz_ * kSilkFrameMs / 1000;
  packetSizePending_ = false;
  freshlyReset_ = true;
  emptyOutputs_ = 0;
  KELD_LOG(kKeldInfo, "[INFO] SILKEnc::ResetEncoder");
  return 0;
}

// The codec writes its defaults into a local that is thrown away. A waiting packet span also
// survives and is applied after the next finished packet.
void CSILKEnc::Restart() {
  const SKP_SILK_SDK_EncControlStruct kept = control_;
  SKP_SILK_SDK_EncControlStruct defaults;
  SKP_Silk_SDK_InitEncoder(&state_, &defaults);
  control_ = kept;
  emptyOutputs_ = 0;
}

// Also switches in-band recovery on and complexity to high, so it overrides an earlier
// SetPacketRedundance(0) or SetCodecWord2.
void CSILKEnc::SetBitRate(int32_t bitsPerSecond) {
  control_.maxInternalSampleRate = kMaxInternalRateHz;
  control_.useInBandFEC = 1;
  control_.useDTX = 0;
  control_.complexity = kComplexityHigh;
  control_.bitRate = std::max(bitsPerSecond, 0);
  KELD_LOG(kKeldInfo, " SILKEnc::SetBitRate [BitRate=%d]\n", control_.bitRate);
}

void CSILKEnc::SetCodecWord1(uint32_t) { control_.maxInternalSampleRate = kMaxInternalRateHz; }

void CSILKEnc::SetCodecWord2(uint32_t) { control_.complexity = kComplexityMedium; }

void CSILKEnc::SetPacketSizeInband(uint32_t frames) {
  const auto clamped =
      static_cast<int32_t>(std::clamp<uint32_t>(frames, 1, kSilkMaxFramesPerPacket));
  const int32_t size = rateHz_ * clamped * kSilkFrameMs / 1000;
  // Before the first frame no packet is under way, so the size can change at once. Three frames at
  // 16000 Hz make 960 samples.
  if (freshlyReset_) {
    control_.packetSize = size;
    packetSizePending_ = false;
  } else {
    pendingPacketSize_ = size;
    packetSizePending_ = true;
  }
  KELD_LOG(kKeldInfo, "[INFO][AUTOENC] SILKEnc::SetPacketSizeInband [PacketSizeInband=%u]\n",
           frames);
}

void CSILKEnc::SetPacketRedundance(uint32_t lossPercent) {
  control_.packetLossPercentage = static_cast<int32_t>(std::min<uint32_t>(lossPercent, 100));
  control_.useInBandFEC = lossPercent != 0 ? 1 : 0;
  KELD_LOG(kKeldInfo,
           " SILKEnc::SetPacketLossPercentage [nPacketLossPercentage=%d],useInBandFEC %s\n",
           control_.packetLossPercentage, control_.useInBandFEC ? "true" : "false");
}

int32_t CSILKEnc::GetEncoded(std::span<uint8_t> out, uint64_t* info) {
  if (info) *info = 0;
  if (!frame_) return 0;
  freshlyReset_ = false;
  const AVScopePtr<CDatBuf> frame = std::move(frame_);
  // Coding into a scratch array lets the finished size be checked before anything is written to
  // the caller's buffer.
  std::array<uint8_t, kSilkMaxPayloadBytes> coded;
  int16_t codedBytes = static_cast<int16_t>(coded.size());
  const auto samples = static_cast<int32_t>(frame->length() / sizeof(int16_t));
  if (SKP_Silk_SDK_Encode(&state_, &control_, reinterpret_cast<const int16_t*>(frame->data()),
                          samples, coded.data(), &codedBytes) != kSilkOk) {
    return 0;
  }
  if (codedBytes <= 0) {
    // A packet still being gathered, or silence: nothing to send.
    if (++emptyOutputs_ > kMaxEmptyOutputs) {
      KELD_LOG(kKeldInfo, "[INFO][AUTOENC] SILKEnc encode Reset [m_nullpacketsnum=%d]\n", 0);
      Restart();
    }
    return 0;
  }
  // A five-frame packet gives four empty results and then clears the count here, so ordinary
  // gathering stays below the restart limit.
  emptyOutputs_ = 0;
  if (packetSizePending_) {
    KELD_LOG(kKeldInfo,
             "[INFO][CSILKEnc::GetEncoded] update m_encControl.packetSize from %d to  %d",
             control_.packetSize, pendingPacketSize_);
    control_.packetSize = pendingPacketSize_;
    packetSizePending_ = false;
  }
  const uint32_t total = static_cast<uint32_t>(codedBytes) + kLengthWordBytes;
  // A packet too large for the buffer is dropped whole, since a cut payload would contradict its
  // length word.
  if (total > out.size()) {
    KELD_LOG(kKeldWarning, "[WARNING] SILKEnc: packet of %u bytes exceeds its block of %u\n", total,
             static_cast<uint32_t>(out.size()));
    return 0;
  }
  // The low byte goes first: 300 coded bytes are written as 44, 1 and the call returns 302.
  out[0] = static_cast<uint8_t>(codedBytes);
  out[1] = static_cast<uint8_t>(static_cast<uint16_t>(codedBytes) >> 8);
  std::memcpy(out.data() + kLengthWordBytes, coded.data(), static_cast<size_t>(codedBytes));
  return static_cast<int32_t>(total);
}
