/*
 * Provides the SILK SDK's decoder calls on top of a mono libopus decoder. When no frames are
 * queued, SKP_Silk_SDK_Decode unwraps the payload, decodes the whole packet into the state's pcm_
 * and then hands out one 20 ms frame a call, reporting how many remain.
 * SKP_Silk_SDK_search_for_LBRR rewraps a packet as a recovery payload, which a later Decode call
 * recognises by its kind and decodes for the lost frame.
 */
#include <opus.h>

#include <algorithm>

#include "audio/codec/silk/silk_payload.h"
#include "audio/codec/silk/silk_recovery_flag.h"
#include "audio/codec/silk/silk_sdk.h"

namespace {

constexpr int32_t kInitialInternalRateKHz = 24;

// Wider bandwidths also give 16, the highest rate of the SILK layer in Opus.
int32_t InternalRateKHz(int bandwidth) {
  switch (bandwidth) {
    case OPUS_BANDWIDTH_NARROWBAND:
      return 8;
    case OPUS_BANDWIDTH_MEDIUMBAND:
      return 12;
    default:
      return 16;
  }
}

}  // namespace

// Rounds up to whole 64-bit words, which also align the decoder: 17 bytes would take 3 words.
SilkDecoderState::SilkDecoderState()
    : storage_((opus_decoder_get_size(1) + sizeof(uint64_t) - 1) / sizeof(uint64_t)) {
  SKP_Silk_SDK_InitDecoder(this);
}

OpusDecoder* SilkDecoderState::Coder() { return reinterpret_cast<OpusDecoder*>(storage_.data()); }

int32_t SKP_Silk_SDK_InitDecoder(SilkDecoderState* state) {
  if (!state) return kSilkErrNullArgument;
  // Rate 0 marks the libopus decoder as not set up; the next Decode sees a different rate and
  // initialises it, which also clears its history.
  state->apiRateHz_ = 0;
  state->internalRateKHz_ = kInitialInternalRateKHz;
  state->frames_ = 0;
  state->nextFrame_ = 0;
  state->frameSamples_ = 0;
  return kSilkOk;
}

int32_t SKP_Silk_SDK_Decode(SilkDecoderState* state, SKP_SILK_SDK_DecControlStruct* control,
                            int32_t lost, const uint8_t* payload, int32_t payloadBytes,
                            int16_t* out, int16_t* sampleCount) {
  if (!state || !control || !out || !sampleCount) return kSilkErrNullArgument;
  // sampleCount brings in the room in samples and is zeroed at once, so every later error return
  // reports no output.
  const int32_t room = *sampleCount;
  *sampleCount = 0;
  const int32_t rate = control->API_sampleRate;
  if (!IsSilkApiRate(rate)) return kSilkErrBadSampleRate;
  const int32_t frameSamples = rate * kSilkFrameMs / 1000;
  if (room < frameSamples) return kSilkErrOutputTooSmall;
  OpusDecoder* coder = state->Coder();
  // Queued frames were decoded at the old rate, so they are dropped with the old decoder state.
  if (rate != state->apiRateHz_) {
    if (opus_decoder_init(coder, rate, 1) != OPUS_OK) return kSilkErrCodec;
    state->apiRateHz_ = rate;
    state->frames_ = state->nextFrame_ = 0;
  }
  control->frameSize = frameSamples;

  if (lost) {
    // A lost packet's frames are concealed one a call; what was left of the previous packet
    // would come out of order, so it goes.
    state->frames_ = state->nextFrame_ = 0;
    if (opus_decode(coder, nullptr, 0, out, frameSamples, 0) != frameSamples) {
      return kSilkErrCodec;
    }
    // The number of frames in a lost packet is unknown here; CSILKDec counts them itself from the
    // framesPerPacket of the last good one.
    control->moreInternalDecoderFrames = 0;
    *sampleCount = static_cast<int16_t>(frameSamples);
    return kSilkOk;
  }

  // The payload is read only when the queue is empty, so the caller passes the same packet until
  // no frames remain.
  if (state->nextFrame_ >= state->frames_) {
    if (!payload || payloadBytes < 1) return kSilkErrBadPayload;
    const auto view = ReadSilkPayload(std::span(payload, static_cast<size_t>(payloadBytes)));
    if (!view) return kSilkErrBadPayload;
    const auto coded = view->coded.data();
    const auto codedBytes = static_cast<opus_int32>(view->coded.size());
    const int packetSamples = opus_packet_get_nb_samples(coded, codedBytes, rate);
    // The first test also catches negative libopus errors. At 16000 Hz a frame is 320 samples: a
    // 60 ms packet of 960 passes, a 30 ms one of 480 does not.
    if (packetSamples < frameSamples || packetSamples > kSilkMaxFramesPerPacket * frameSamples ||
        packetSamples % frameSamples != 0) {
      return kSilkErrBadPayload;
    }
    // The recovery copy restores the lost frame that came before the packet: its first frame.
    const bool recovery = view->kind == SilkPayloadKind::kRecovery;
    const int want = recovery ? frameSamples : packetSamples;
    const int decoded = opus_decode(coder, coded, codedBytes, state->pcm_, want, recovery ? 1 : 0);
    // A failure leaves the queue empty, so the next call reads a payload again.
    if (decoded != want) return kSilkErrCodec;
    state->internalRateKHz_ = InternalRateKHz(opus_packet_get_bandwidth(coded));
    state->frames_ = decoded / frameSamples;
    state->nextFrame_ = 0;
    state->frameSamples_ = frameSamples;
    control->framesPerPacket = state->frames_;
    control->inBandFECOffset = 1;
  }
  // At 16000 Hz the third frame starts at sample 640.
  std::copy_n(state->pcm_ + state->nextFrame_ * frameSamples, frameSamples, out);
  ++state->nextFrame_;
  control->moreInternalDecoderFrames = state->frames_ - state->nextFrame_;
  *sampleCount = static_cast<int16_t>(frameSamples);
  return kSilkOk;
}

void SKP_Silk_SDK_search_for_LBRR(const uint8_t* payload, int32_t payloadBytes, int32_t packetBytes,
                                  uint8_t* out, int16_t* outBytes) {
  if (!outBytes) return;
  const int32_t room = *outBytes;
  *outBytes = 0;
  if (!payload || !out || payloadBytes < 1 || room < 1) return;
  const int32_t bounded = packetBytes > 0 ? std::min(payloadBytes, packetBytes) : payloadBytes;
  const auto view = ReadSilkPayload(std::span(payload, static_cast<size_t>(bounded)));
  // A payload already marked as recovery is not wrapped again; outBytes stays 0, which GetFec
  // reports as -1.
  if (!view || view->kind != SilkPayloadKind::kFrames) return;
  if (!SilkPacketHasRecovery(view->coded)) return;
  *outBytes = static_cast<int16_t>(
      WriteSilkPayload(SilkPayloadKind::kRecovery, view->coded, std::span(out, room)));
}
