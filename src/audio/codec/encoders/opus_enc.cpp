/*
 * Codes 20 ms PCM frames with libopus, either one by one or gathered into a longer packet.
 * SetInput holds one frame and GetEncoded takes it; with a span above one the frame is appended to
 * gather_, and the call that completes the span codes the whole buffer. The span kept here and the
 * frame duration set in libopus have to agree, so SetPacketSizeInband changes both. When libopus
 * refuses the format encoder_ stays null, and each method that uses it checks for that.
 */
#include "audio/codec/encoders/opus_enc.h"

#include <opus.h>

#include <algorithm>
#include <cstring>

#include "audio/codec/silk/silk_sdk.h"
#include "audio/graph/log.h"

namespace {

// The voice application serves the narrow- and wide-band rows, the audio application the rest.
constexpr int32_t kVoipRateMaxHz = 24000;
constexpr int kComplexityWideRows = 10;
constexpr int kComplexityVoiceRows = 5;
constexpr uint32_t kLossLoggedMax = 15;

// OPUS_SET_EXPERT_FRAME_DURATION's codes for packets of 1 to 5 frames of 20 ms.
int FrameDurationCode(uint32_t frames) {
  switch (frames) {
    case 2:
      return OPUS_FRAMESIZE_40_MS;
    case 3:
      return OPUS_FRAMESIZE_60_MS;
    case 4:
      return OPUS_FRAMESIZE_80_MS;
    case 5:
      return OPUS_FRAMESIZE_100_MS;
    default:
      return OPUS_FRAMESIZE_20_MS;
  }
}

}  // namespace

COPUSEnc::COPUSEnc(int32_t rateHz, int32_t channels, int32_t bitsPerSecond)
    : channels_(std::clamp(channels, 1, 2)) {
  int error = OPUS_OK;
  const int application = rateHz <= kVoipRateMaxHz ? OPUS_APPLICATION_VOIP : OPUS_APPLICATION_AUDIO;
  encoder_ = opus_encoder_create(rateHz, channels_, application, &error);
  if (error != OPUS_OK) encoder_ = nullptr;
  if (encoder_) {
    opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(bitsPerSecond));
    opus_encoder_ctl(encoder_, OPUS_SET_COMPLEXITY(kComplexityWideRows));
    opus_encoder_ctl(encoder_, OPUS_SET_INBAND_FEC(0));
    opus_encoder_ctl(encoder_, OPUS_SET_EXPERT_FRAME_DURATION(OPUS_FRAMESIZE_20_MS));
    opus_encoder_ctl(encoder_, OPUS_SET_DTX(0));
    opus_encoder_ctl(encoder_, OPUS_SET_COMPLEXITY(rateHz <= kVoipRateMaxHz ? kComplexityVoiceRows
                                                                            : kComplexityWideRows));
    // Phase inversion between stereo channels would cancel sound when a receiver mixes them down
    // to mono.
    opus_encoder_ctl(encoder_, OPUS_SET_PHASE_INVERSION_DISABLED(channels_ == 2 ? 1 : 0));
  }
  KELD_LOG(kKeldInfo, "[INFO] COPUSEnc: Create [SampleRate=%d, Ch=%d, BitRate=%d]\n", rateHz,
           channels, bitsPerSecond);
}

COPUSEnc::~COPUSEnc() {
  if (encoder_) opus_encoder_destroy(encoder_);
}

void COPUSEnc::SetInput(CDatBuf* frame) { frame_ = AVScopePtr<CDatBuf>::Retain(frame); }

void COPUSEnc::SetBitRate(int32_t bitsPerSecond) {
  KELD_LOG(kKeldInfo, "[INFO] COPUSEnc::SetBitRate [nBitrate=%d]\n", bitsPerSecond);
  if (encoder_) opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(bitsPerSecond));
}

// A count outside the range falls back to one 20 ms frame, both in the code for libopus and in the
// stored span. Were the two to differ, opus_encode would refuse input shorter than its set
// duration. Repeating the current span keeps the audio gathered so far.
void COPUSEnc::SetPacketSizeInband(uint32_t frames) {
  const int code = FrameDurationCode(frames);
  if (encoder_) opus_encoder_ctl(encoder_, OPUS_SET_EXPERT_FRAME_DURATION(code));
  const uint32_t stored = frames >= 1 && frames <= kSilkMaxFramesPerPacket ? frames : 1;
  if (stored != framesPerPacket_) {
    framesPerPacket_ = stored;
    // What was gathered for the old span would be coded at the new one's length.
    gatheredFrames_ = 0;
    gatheredBytes_ = 0;
    KELD_LOG(kKeldInfo, "[INFO] COPUSEnc::SetPacketSizeInband [nPacketSize=%d]\n", code);
  }
}

void COPUSEnc::SetPacketRedundance(uint32_t lossPercent) {
  KELD_LOG(kKeldInfo,
           "[INFO] COPUSEnc::SetPacketRedundance using inbandfec:%d [nPacketRedundance=%u] "
           "ret:%d\n",
           lossPercent != 0 ? 1 : 0, std::min(lossPercent, kLossLoggedMax), 0);
}

// OPUS_RESET_STATE clears the signal history but keeps settings such as bit rate and frame
// duration, so framesPerPacket_ stays as it is and still matches them.
int32_t COPUSEnc::ResetEncoder() {
  frame_.reset();
  if (encoder_) opus_encoder_ctl(encoder_, OPUS_RESET_STATE);
  gatheredFrames_ = 0;
  gatheredBytes_ = 0;
  KELD_LOG(kKeldInfo, "[INFO] COPUSEnc::ResetEncoder");
  return 0;
}

int32_t COPUSEnc::GetEncoded(std::span<uint8_t> out, uint64_t* info) {
  if (info) *info = 0;
  if (!frame_ || !encoder_) return 0;
  // Taking the frame out of frame_ means each one is coded at most once, even on failure. The
  // local reference keeps the PCM alive, since pcm points into it when nothing is gathered.
  const AVScopePtr<CDatBuf> frame = std::move(frame_);
  const uint32_t length = frame->length();
  if (length == 0 || !frame->data()) return 0;
  const auto room = static_cast<opus_int32>(std::min<size_t>(out.size(), INT32_MAX));
  // libopus counts samples per channel.
  const uint32_t sampleFrameBytes = static_cast<uint32_t>(channels_) * sizeof(int16_t);
  const int16_t* pcm = reinterpret_cast<const int16_t*>(frame->data());
  uint32_t bytes = length;
  if (framesPerPacket_ > 1) {
    if (gatheredBytes_ + length <= sizeof gather_) {
      std::memcpy(gather_ + gatheredBytes_, frame->data(), length);
      gatheredBytes_ += length;
    } else {
      KELD_LOG(kKeldWarning, "pcmSize = %u len = %u large than sizeof(m_szPCMBuf) = %u\n",
               gatheredBytes_, length, kGatherBytes);
    }
    // With a span of 3 at 48 kHz mono, two calls store 1920 bytes each and return 0; the third
    // brings the buffer to 5760 bytes, which is 2880 samples for one 60 ms packet.
    if (++gatheredFrames_ < framesPerPacket_) return 0;
    pcm = reinterpret_cast<const int16_t*>(gather_);
    bytes = gatheredBytes_;
    // Clearing the counters before coding lets the next packet start empty even if opus_encode
    // fails; the bytes in gather_ stay valid for this call.
    gatheredFrames_ = 0;
    gatheredBytes_ = 0;
  }
  const auto samples = static_cast<int>(bytes / sampleFrameBytes);
  const opus_int32 n = opus_encode(encoder_, pcm, samples, out.data(), room);
  // Negative results are libopus error codes; they are logged and turned into 0, the value for no
  // packet.
  if (n > 0) return n;
  KELD_LOG(kKeldInfo, "[INFO] COPUSEnc::T_opus_encode [inputsize=%d],outlen:%d \n", samples, n);
  return 0;
}
