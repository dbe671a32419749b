/*
 * Converts a 16-bit PCM stream between six pairs of rate and channel count. ProcessInput follows
 * format changes, puts the samples into input_, already mixed down if the output is mono, and
 * Produce moves them through the resampler and an optional upmix into output_. ProcessOutput cuts
 * whole frames from output_, asks for more input when it runs short, and after an end of stream
 * drains the rest. StartParser has to allocate the buffers before either call can work, and
 * StopParser frees them and forgets the formats.
 */
#include "audio/nodes/pcm_converter.h"

#include <algorithm>
#include <cstring>

#include "audio/graph/log.h"
#include "audio/graph/result.h"

namespace {

struct TableFormat {
  uint32_t rate;
  uint32_t channels;
};
constexpr TableFormat kFormats[CPCMConv::kFormatCount] = {{48000, 2}, {48000, 1}, {16000, 2},
                                                          {16000, 1}, {8000, 2},  {8000, 1}};
constexpr uint32_t kPcmBits = 16;
constexpr uint32_t kSampleBytes = 2;

bool InTable(uint32_t rate, uint32_t channels) {
  for (const TableFormat& f : kFormats) {
    if (f.rate == rate && f.channels == channels) return true;
  }
  return false;
}

bool HasAudioFormat(const CParStrmType* type) {
  return type && type->GetAudioFormatPtr()->sampleRate != 0 &&
         type->GetAudioFormatPtr()->channels != 0;
}

// Cuts a length to whole sample frames, 1923 bytes at 4 per frame giving 1920, since part of a
// frame would shift the channels of what follows. A unit of 0 gives 0 instead of dividing by it.
uint32_t AlignDown(uint32_t bytes, uint32_t unit) { return unit ? bytes / unit * unit : 0; }

}  // namespace

CPCMConv::CPCMConv() : CXFormParserBase("PCMConv") {}

CPCMConv::~CPCMConv() { FreeBuffers(); }

void CPCMConv::FreeBuffers() {
  ByteFifo_Free(&scratch_);
  ByteFifo_Free(&input_);
  ByteFifo_Free(&output_);
}

int32_t CPCMConv::EnumInputType(uint32_t index, AVScopePtr<CParStrmType>* out) {
  if (index >= kFormatCount) return keld::kNoMoreItems;
  AVScopePtr<CPCMStrmType> t;
  if (CPCMStrmType::CreatePCM(&t, kFormats[index].rate, kFormats[index].channels, kPcmBits,
                              kFrame20msUnits) != keld::kOk) {
    return keld::kOutOfMemory;
  }
  *out = std::move(t);
  return keld::kOk;
}

int32_t CPCMConv::EnumOutputType(uint32_t index, AVScopePtr<CParStrmType>* out) {
  return EnumInputType(index, out);
}

int32_t CPCMConv::CheckInputType(CParStrmType* type) {
  if (!type) return keld::kOk;
  const AudioFormat& f = *type->GetAudioFormatPtr();
  return type->IsAudioPcm() && f.bitsPerSample == kPcmBits && InTable(f.sampleRate, f.channels)
             ? keld::kOk
             : keld::kGenericError;
}

int32_t CPCMConv::CheckOutputType(CParStrmType* type) { return CheckInputType(type); }

int32_t CPCMConv::GetInAllocProps(uint32_t pin, AllocProps* out) {
  if (pin != 0 || !out) return keld::kInvalidArgument;
  *out = {1, kBlockBytes, 0};
  return keld::kOk;
}

int32_t CPCMConv::GetOutAllocProps(uint32_t pin, AllocProps* out) {
  if (pin != 0 || !out) return keld::kInvalidArgument;
  *out = {1, kBlockBytes, 0};
  return keld::kOk;
}

// Only stores the request; the next ProcessInput that is not an end of stream applies it, so the
// converters change on that thread. A second request before then replaces the first.
void CPCMConv::RequestOutputFormat(uint32_t rate, uint32_t channels, uint32_t frameDuration) {
  ScopedLock hold(lock_);
  requested_ = {true, rate, channels, frameDuration};
}

void CPCMConv::DropChannelConverter() {
  channelConverter_.magic = kDspMagicInvalid;
  downmixFirst_ = false;
  upmixLast_ = false;
}

void CPCMConv::DropResampler() {
  resampler_.magic = kDspMagicInvalid;
  resamplerActive_ = false;
}

// 48000 Hz stereo to 16000 Hz mono is mixed down in TakeInput and filtered as one channel; the
// reverse is filtered as one channel and doubled in Produce.
void CPCMConv::InitConverters(uint32_t inRate, uint32_t inChannels, uint32_t outRate,
                              uint32_t outChannels) {
  DropChannelConverter();
  resamplerChannels_ = inChannels;
  if (inChannels != outChannels &&
      ChannelConverter_Init(&channelConverter_, static_cast<int32_t>(inChannels),
                            static_cast<int32_t>(outChannels)) == 0) {
    // The rate runs on the side with fewer channels.
    if (inChannels < outChannels) {
      upmixLast_ = true;
    } else {
      downmixFirst_ = true;
      resamplerChannels_ = outChannels;
    }
  }
  restart_ = true;
  // Waiting samples have the old layout and must not meet a filter set up for the new one.
  input_.fill = 0;
  DropResampler();
  if (inRate != outRate) {
    resamplerActive_ = FirResampler_Init(&resampler_, static_cast<int32_t>(resamplerChannels_),
                                         inRate, outRate) == 0;
  }
  convertedIn_ = {inRate, inChannels};
  convertedOut_ = {outRate, outChannels};
}

void CPCMConv::FollowFormats(uint32_t inRate, uint32_t inChannels, uint32_t outRate,
                             uint32_t outChannels) {
  // An unchanged pair returns early; a new setup would throw away the queued input and the filter
  // history.
  if (convertedIn_.rate == inRate && convertedIn_.channels == inChannels &&
      convertedOut_.rate == outRate && convertedOut_.channels == outChannels) {
    return;
  }
  InitConverters(inRate, inChannels, outRate, outChannels);
}

int32_t CPCMConv::StartParser() {
  FreeBuffers();
  if (ByteFifo_Alloc(&scratch_, kBlockBytes) != 0 ||
      ByteFifo_Alloc(&input_, 2 * kBlockBytes) != 0 ||
      ByteFifo_Alloc(&output_, 3 * kBlockBytes) != 0) {
    FreeBuffers();
    return keld::kOutOfMemory;
  }
  restart_ = true;
  endOfStream_ = false;
  if (CPCMStrmType::CreateCopy(&currentOutType_, outputType()) != keld::kOk) {
    FreeBuffers();
    return keld::kOutOfMemory;
  }
  // Starting without formats is allowed; FollowFormats then sets the converters up at a format
  // change, once both sides have a format.
  if (!HasAudioFormat(inputType()) || !HasAudioFormat(outputType())) return keld::kOk;
  const AudioFormat& in = *inputType()->GetAudioFormatPtr();
  const AudioFormat& out = *outputType()->GetAudioFormatPtr();
  InitConverters(in.sampleRate, in.channels, out.sampleRate, out.channels);
  return keld::kOk;
}

int32_t CPCMConv::StopParser() {
  FreeBuffers();
  DropResampler();
  DropChannelConverter();
  // A cleared pair matches no real format, so the next FollowFormats sets up afresh instead of
  // returning early.
  convertedIn_ = {};
  convertedOut_ = {};
  return keld::kOk;
}

bool CPCMConv::BothSidesHaveFormats() const {
  if (!HasAudioFormat(inputType())) {
    KELD_LOG(kKeldError, "[ERROR] CPCMConv::HandleInFormatChange CurrentInType null ptr");
    return false;
  }
  if (!HasAudioFormat(outputType())) {
    KELD_LOG(kKeldError, "[ERROR] CPCMConv::HandleInFormatChange CurrentOutType null ptr");
    return false;
  }
  return true;
}

int32_t CPCMConv::HandleInFormatChange(uint32_t rate, uint32_t channels) {
  if (!BothSidesHaveFormats()) return keld::kGenericError;
  AVScopePtr<CPCMStrmType> type;
  if (CPCMStrmType::CreatePCM(&type, rate, channels, kPcmBits, kFrame20msUnits) != keld::kOk) {
    return keld::kOutOfMemory;
  }
  // A format the node cannot convert would be passed on as if it were the old one.
  if (CXFormParserBase::SetInputType(0, type.get()) != keld::kOk) {
    KELD_LOG(kKeldError, "[ERROR] CPCMConv: input format [sr=%u, ch=%u] is not convertible\n", rate,
             channels);
    return keld::kGenericError;
  }
  const AudioFormat& out = *outputType()->GetAudioFormatPtr();
  FollowFormats(rate, channels, out.sampleRate, out.channels);
  return keld::kOk;
}

int32_t CPCMConv::HandleOutFormatChange(uint32_t rate, uint32_t channels, uint32_t frameDuration) {
  if (!BothSidesHaveFormats()) return keld::kGenericError;
  AVScopePtr<CPCMStrmType> type;
  if (CPCMStrmType::CreatePCM(&type, rate, channels, kPcmBits, frameDuration) != keld::kOk) {
    return keld::kOutOfMemory;
  }
  if (CXFormParserBase::SetOutputType(0, type.get()) != keld::kOk) {
    KELD_LOG(kKeldError, "[ERROR] CPCMConv: output format [sr=%u, ch=%u] is not convertible\n",
             rate, channels);
    return keld::kGenericError;
  }
  const AudioFormat& in = *inputType()->GetAudioFormatPtr();
  FollowFormats(in.sampleRate, in.channels, rate, channels);
  // StampFrame reports this on the next frame handed out; from here on currentOutType_ also sets
  // the frame size in ProcessOutput.
  outputFormatChanged_ = true;
  currentOutType_ = std::move(type);
  return keld::kOk;
}

void CPCMConv::FlushResampler() {
  // The filter's centre lies half its length behind the newest input: that much silence
  // brings the last input samples out.
  const uint32_t bytes = std::min(kFirResamplerTaps / 2 * resamplerChannels_ * kSampleBytes,
                                  AlignDown(ByteFifo_Room(&input_), resamplerChannels_ * 2));
  if (!input_.data) return;
  std::memset(input_.data + input_.fill, 0, bytes);
  ByteFifo_Commit(&input_, bytes);
}

// Moves samples from input_ to out and returns the bytes written, 0 when nothing could be made.
// Equal rates take the copy branch, so Produce needs no special case for them.
uint32_t CPCMConv::ResampleStep(uint8_t* out, uint32_t capacity) {
  const uint32_t frameBytes = resamplerChannels_ * kSampleBytes;
  capacity = AlignDown(capacity, frameBytes);
  if (!resamplerActive_) {
    const uint32_t bytes = std::min(AlignDown(input_.fill, frameBytes), capacity);
    std::memcpy(out, input_.data, bytes);
    ByteFifo_Consume(&input_, bytes);
    return bytes;
  }
  const uint32_t available = AlignDown(input_.fill, frameBytes);
  // The filter lowers this to what it left unread: of 3840 bytes with 200 remaining, 3640 are
  // consumed.
  uint32_t remaining = available;
  const uint32_t produced =
      resampler_.process(&resampler_, reinterpret_cast<const int16_t*>(input_.data), available,
                         &remaining, reinterpret_cast<int16_t*>(out), capacity);
  if (produced == static_cast<uint32_t>(-1)) return 0;
  // What the filter did not consume stays at the front as the next call's history.
  ByteFifo_Consume(&input_, available - remaining);
  return produced;
}

// Repeats until output_ is full or a step yields nothing, since one pass through the scratch
// buffer covers at most kBlockBytes. What does not fit stays in input_ for a later call.
void CPCMConv::Produce() {
  if (!input_.data || !output_.data || !scratch_.data) return;
  for (;;) {
    const uint32_t room = ByteFifo_Room(&output_);
    if (room == 0) return;
    uint32_t produced = 0;
    if (upmixLast_) {
      // Mono to stereo doubles the bytes, so the resampler may make only as much as still fits in
      // output_ after doubling, for example 2000 bytes for a room of 4000.
      const uint32_t limit = std::min(kBlockBytes, channelConverter_.inputBytesFor(room));
      const uint32_t resampled = ResampleStep(scratch_.data, limit);
      if (resampled > 0) {
        produced = channelConverter_.convertBlock(
            reinterpret_cast<const int16_t*>(scratch_.data),
            reinterpret_cast<int16_t*>(output_.data + output_.fill), resampled);
      }
    } else {
      produced = ResampleStep(output_.data + output_.fill, room);
    }
    if (produced == 0) return;
    ByteFifo_Commit(&output_, produced);
  }
}

void CPCMConv::TakeInput(const uint8_t* data, uint32_t length) {
  const uint32_t room = ByteFifo_Room(&input_);
  if (downmixFirst_) {
    const uint32_t inFrame = 2 * kSampleBytes;
    const uint32_t bytes =
        AlignDown(std::min(length, channelConverter_.inputBytesFor(room)), inFrame);
    const uint32_t written = channelConverter_.convertBlock(
        reinterpret_cast<const int16_t*>(data),
        reinterpret_cast<int16_t*>(input_.data + input_.fill), bytes);
    ByteFifo_Commit(&input_, written);
    return;
  }
  // Input beyond the FIFO's room is dropped.
  const uint32_t bytes = std::min(room, length);
  std::memcpy(input_.data + input_.fill, data, bytes);
  ByteFifo_Commit(&input_, bytes);
}

uint64_t CPCMConv::OutputDuration(uint32_t bytes) const {
  if (!currentOutType_ || currentOutType_->BlockAlign() == 0) return 0;
  // Bytes become whole sample frames, 1920 at 4 per frame giving 480, then time through the type's
  // rate fraction. The cast comes first so that the product is formed in 64 bits.
  return static_cast<uint64_t>(bytes / currentOutType_->BlockAlign()) *
         currentOutType_->RateDenominator() / currentOutType_->RateNumerator();
}

int32_t CPCMConv::ProcessInput(uint32_t pin, CDatBuf* buffer) {
  if (!buffer) return keld::kNullPointer;
  if (!input_.data || !output_.data) return keld::kGenericError;
  // An end buffer's own data is not read. The flush pushes the last samples through the filter,
  // then the resampler is put back to its start for whatever follows.
  if (buffer->flags & DBF_EOS) {
    endOfStream_ = true;
    if (resamplerActive_) {
      FlushResampler();
      Produce();
      input_.fill = 0;
      restart_ = true;
      resampler_.phase = 0;
    }
    return keld::kOk;
  }
  // Handled before the samples, which are already in the new format; if the format is refused, the
  // buffer is dropped with the error.
  if ((buffer->flags & DBF_TYPE_CHANGED) && buffer->strmType()) {
    const AudioFormat& f = *buffer->strmType()->GetAudioFormatPtr();
    const int32_t r = HandleInFormatChange(f.sampleRate, f.channels);
    if (r != keld::kOk) return r;
  }
  {
    ScopedLock hold(lock_);
    if (requested_.pending) {
      HandleOutFormatChange(requested_.rate, requested_.channels, requested_.frameDuration);
      // Cleared whatever the result, so a refused request is not tried again.
      requested_.pending = false;
    }
  }
  if (restart_) {
    // At the start of a stream the same silence goes in ahead of the first samples, as the history
    // the filter needs.
    if (resamplerActive_) FlushResampler();
    restart_ = false;
    nextOutputTime_ = 0;
  }
  // Checked after the format steps, so a buffer without samples can still carry a type change.
  if (!buffer->data() || buffer->length() == 0) return keld::kNullPointer;
  lastInputTime_ = buffer->timeStamp;
  const uint64_t waiting = OutputDuration(output_.fill);
  // The next frame out begins with the oldest waiting sample, so its time lies that much before
  // this input: 1000 with 300 waiting gives 700. The test keeps the unsigned difference from
  // wrapping below 0.
  nextOutputTime_ = lastInputTime_ > waiting ? lastInputTime_ - waiting : 0;
  TakeInput(buffer->data(), buffer->length());
  Produce();
  return keld::kOk;
}

void CPCMConv::StampFrame(CDatBuf* buffer, uint32_t bytes) {
  // In pull mode the caller's time stamp is left alone.
  if (outputMode() == PAR_STRM_MODE_PUSH) {
    buffer->flags |= DBF_PACKET;
    buffer->timeStamp = nextOutputTime_;
  }
  buffer->SetLength(bytes);
  // Lets several frames cut from one input carry consecutive times.
  nextOutputTime_ += OutputDuration(bytes);
  if (outputFormatChanged_) {
    outputFormatChanged_ = false;
    buffer->flags |= DBF_TYPE_CHANGED;
    buffer->SetStrmType(currentOutType_.get());
  }
}

int32_t CPCMConv::ProcessOutput(uint32_t pin, CDatBuf* buffer) {
  if (pin != 0 || !buffer) return keld::kInvalidArgument;
  if (!output_.data || !currentOutType_) return keld::kGenericError;
  const uint32_t frame = std::min(currentOutType_->BytesPerFrameDuration(), buffer->capacity());
  // A frame of no bytes would be handed out for ever.
  if (frame == 0 || !buffer->data()) return keld::kGenericError;
  if (output_.fill >= frame) {
    std::memcpy(buffer->data(), output_.data, frame);
    ByteFifo_Consume(&output_, frame);
    StampFrame(buffer, frame);
    return keld::kOk;
  }
  if (!endOfStream_) return keld::kNeedInput;
  // At the end, a rest under half a frame is dropped and a larger one is padded with silence: with
  // 1920-byte frames, 956 bytes are dropped, while 960 go out followed by 960 zeros. The padded
  // frame leaves output_ empty, so the call after it comes here and sends the end mark.
  if (output_.fill < frame / 2) {
    endOfStream_ = false;
    output_.fill = 0;
    buffer->flags |= DBF_EOS;
    buffer->SetLength(0);
    return keld::kOk;
  }
  std::memcpy(buffer->data(), output_.data, output_.fill);
  std::memset(buffer->data() + output_.fill, 0, frame - output_.fill);
  output_.fill = 0;
  StampFrame(buffer, frame);
  return keld::kOk;
}
