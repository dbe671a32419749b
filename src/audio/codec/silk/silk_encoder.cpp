#include <opus.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "audio/codec/silk/silk_payload.h"
#include "audio/codec/silk/silk_sdk.h"

namespace {

// libopus's request that holds the coder in one mode, and the value of its SILK-only mode.
constexpr int kOpusForceModeRequest = 11002;
constexpr int kOpusModeSilkOnly = 1000;

constexpr int32_t kDefaultRateHz = 24000;
constexpr int32_t kDefaultBitRate = 25000;
constexpr int32_t kDefaultComplexity = 2;
constexpr int32_t kTenMsPerSecond = 100;
// The coder's effort for the complexities 0, 1 and 2.
constexpr std::array<int, 3> kOpusComplexity = {2, 6, 10};
// A coded packet of 100 ms at the highest bit rate stays well inside this.
constexpr int32_t kMaxCodedBytes = kSilkMaxPayloadBytes - kSilkPayloadHeaderBytes;
// libopus's packet of one byte: nothing but its first byte, sent for silence under DTX.
constexpr int32_t kOpusSilenceBytes = 2;

int MaxBandwidth(int32_t maxInternalRateHz) {
  if (maxInternalRateHz <= 8000) return OPUS_BANDWIDTH_NARROWBAND;
  if (maxInternalRateHz <= 12000) return OPUS_BANDWIDTH_MEDIUMBAND;
  return OPUS_BANDWIDTH_WIDEBAND;
}

bool SameSettings(const SKP_SILK_SDK_EncControlStruct& a, const SKP_SILK_SDK_EncControlStruct& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

SilkEncoderState::SilkEncoderState()
    : storage_((opus_encoder_get_size(1) + sizeof(uint64_t) - 1) / sizeof(uint64_t)) {}

OpusEncoder* SilkEncoderState::Coder() { return reinterpret_cast<OpusEncoder*>(storage_.data()); }

// Brings the coder to `control`; a new API rate starts it afresh. The caller has checked the
// rate and the packet size.
int32_t SilkEncoderState::Apply(const SKP_SILK_SDK_EncControlStruct& control) {
  if (configured_ && SameSettings(control, applied_)) return kSilkOk;
  OpusEncoder* coder = Coder();
  if (!configured_ || control.API_sampleRate != applied_.API_sampleRate) {
    // The audio application removes only DC: the voice application's speech high-pass would
    // shift the phase of a low voice's fundamental, and capture pre-processing has its own.
    if (opus_encoder_init(coder, control.API_sampleRate, 1, OPUS_APPLICATION_AUDIO) != OPUS_OK) {
      return kSilkErrCodec;
    }
    opus_encoder_ctl(coder, kOpusForceModeRequest, kOpusModeSilkOnly);
    opus_encoder_ctl(coder, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    gathered_ = 0;
  }
  const int complexity = kOpusComplexity[std::clamp(control.complexity, 0, 2)];
  opus_encoder_ctl(coder,
                   OPUS_SET_BITRATE(std::clamp(control.bitRate, kSilkMinBitRate, kSilkMaxBitRate)));
  opus_encoder_ctl(coder, OPUS_SET_MAX_BANDWIDTH(MaxBandwidth(control.maxInternalSampleRate)));
  opus_encoder_ctl(coder, OPUS_SET_COMPLEXITY(complexity));
  opus_encoder_ctl(coder, OPUS_SET_INBAND_FEC(control.useInBandFEC ? 1 : 0));
  opus_encoder_ctl(coder,
                   OPUS_SET_PACKET_LOSS_PERC(std::clamp(control.packetLossPercentage, 0, 100)));
  opus_encoder_ctl(coder, OPUS_SET_DTX(control.useDTX ? 1 : 0));
  applied_ = control;
  configured_ = true;
  return kSilkOk;
}

int32_t SKP_Silk_SDK_InitEncoder(SilkEncoderState* state, SKP_SILK_SDK_EncControlStruct* control) {
  if (!state || !control) return kSilkErrNullArgument;
  *control = SKP_SILK_SDK_EncControlStruct{
      .API_sampleRate = kDefaultRateHz,
      .maxInternalSampleRate = kDefaultRateHz,
      .packetSize = kDefaultRateHz * kSilkFrameMs / 1000,
      .bitRate = kDefaultBitRate,
      .packetLossPercentage = 0,
      .complexity = kDefaultComplexity,
      .useInBandFEC = 0,
      .useDTX = 0,
  };
  state->configured_ = false;
  state->gathered_ = 0;
  return kSilkOk;
}

int32_t SKP_Silk_SDK_Encode(SilkEncoderState* state, const SKP_SILK_SDK_EncControlStruct* control,
                            const int16_t* samples, int32_t sampleCount, uint8_t* out,
                            int16_t* byteCount) {
  if (!state || !control || !samples || !out || !byteCount) return kSilkErrNullArgument;
  const int32_t rate = control->API_sampleRate;
  if (!IsSilkApiRate(rate)) return kSilkErrBadSampleRate;
  const int32_t frameSamples = rate * kSilkFrameMs / 1000;
  const int32_t packet = control->packetSize;
  if (packet < frameSamples || packet > kSilkMaxFramesPerPacket * frameSamples ||
      packet % frameSamples != 0) {
    return kSilkErrBadPacketSize;
  }
  const int32_t room = *byteCount;
  if (const int32_t result = state->Apply(*control); result != kSilkOk) return result;
  // A packet that shrank below what was already gathered starts again.
  if (state->gathered_ >= packet) state->gathered_ = 0;
  const int32_t tenMs = rate / kTenMsPerSecond;
  if (sampleCount < 1 || sampleCount % tenMs != 0 || sampleCount > packet - state->gathered_) {
    return kSilkErrBadInputSize;
  }
  std::copy_n(samples, sampleCount, state->pcm_ + state->gathered_);
  state->gathered_ += sampleCount;
  if (state->gathered_ < packet) {
    *byteCount = 0;
    return kSilkOk;
  }
  state->gathered_ = 0;
  std::array<uint8_t, kMaxCodedBytes> coded;
  const int32_t codedBytes = opus_encode(state->Coder(), state->pcm_, packet, coded.data(),
                                         static_cast<opus_int32>(coded.size()));
  if (codedBytes < 1) return kSilkErrCodec;
  if (control->useDTX && codedBytes <= kOpusSilenceBytes) {
    *byteCount = 0;
    return kSilkOk;
  }
  const int32_t written =
      WriteSilkPayload(SilkPayloadKind::kFrames, std::span(coded.data(), codedBytes),
                       std::span(out, static_cast<size_t>(std::max<int32_t>(room, 0))));
  if (written == 0) return kSilkErrOutputTooSmall;
  *byteCount = static_cast<int16_t>(written);
  return kSilkOk;
}
