/*
 * Groups encoded buffers into voice packets by driving a header writer, which calls back into this
 * node for buffers, sequence numbers and delivery. ProcessInput first applies changed settings and
 * formats, then adds the buffer to the open packet; finished packets wait in the queue until
 * ProcessOutput copies them out one by one. StartParser makes the writer, which needs an input
 * type with a sample rate; while there is none, ProcessInput refuses its input.
 */
#include "audio/packet/send/packetiser.h"

#include <atomic>

#include "audio/graph/result.h"

namespace {

// The stream types a packetiser takes: the codec table of the voice packet, in codec-id order.
constexpr uint32_t kCodecTypes[] = {0x1002, 0x1003, 0x1004, 0x1005, 0x1001, 0x1006, 0x1007, 0x1008,
                                    0x1009, 0x100A, 0x100B, 0x100C, 0x1010, 0x1020, 0x1021};

std::atomic<uint32_t> g_sequenceStart{0};

bool HasPcmFormat(const CParStrmType* type) {
  return type && type->GetAudioFormatPtr()->sampleRate > 0;
}

}  // namespace

void SetPacketSequenceStartForTest(uint32_t last) {
  g_sequenceStart.store(last, std::memory_order_relaxed);
}

CMOXEnc::CMOXEnc()
    : CXFormParserBase("MOXEnc"), sequence_(g_sequenceStart.load(std::memory_order_relaxed)) {}

CMOXEnc::~CMOXEnc() { queue_.Clear(); }

// The type must not be null; callers test it with HasPcmFormat first.
RilkEncFormat CMOXEnc::CurrentFormat(const CParStrmType* type) const {
  RilkEncFormat f;
  f.framesPerPacket = framesPerPacket_;
  f.sampleRate = type->GetAudioFormatPtr()->sampleRate;
  f.channels = type->GetAudioFormatPtr()->channels;
  f.headerVersion = version_;
  f.streamType = type->GetType();
  f.framesPerBuffer = framesPerBuffer_;
  return f;
}

// Leaves writer_ empty when the input type has no sample rate, so callers must be ready for that.
void CMOXEnc::CreateWriter() {
  writer_.reset();
  if (!HasPcmFormat(inputType())) return;
  writer_ = CRilkEnc::Create(CurrentFormat(inputType()), this);
}

int32_t CMOXEnc::ProcessInput(uint32_t pin, CDatBuf* buffer) {
  if (!writer_) {
    errorFlags_ |= kErrorRefused;
    return keld::kGenericError;
  }
  if (!buffer) return keld::kOk;
  // Kept for ProcessOutput, which stamps outgoing packets with the capture time of the latest
  // input.
  streamWord_ = buffer->captureTimeMs;
  const uint32_t senderId = userLow_.load(std::memory_order_relaxed);
  // An end of stream skips the settings below; changes still pending wait for the next data
  // buffer.
  if (buffer->flags & DBF_EOS) {
    framesPerOutputPacket_ = 1;
    framesPerBuffer_ = 1;
    return writer_->SendEOS(senderId);
  }
  const uint32_t requestedFrames = requestedFrames_.load(std::memory_order_relaxed);
  // Passed on only when changed, because the writer flushes its open packet on each call.
  if (requestedFrames != framesPerPacket_) {
    framesPerPacket_ = requestedFrames;
    writer_->SetFramesPerPacket(framesPerPacket_);
  }
  CParStrmType* type = buffer->strmType();
  if ((buffer->flags & (DBF_TYPE_CHANGED | DBF_ENC_FORMAT)) && type) {
    if (!HasPcmFormat(type)) return keld::kGenericError;
    framesPerBuffer_ = buffer->framesPerBuffer;
    buffer->flags &= ~DBF_ENC_FORMAT;
    writer_->SetFormat(CurrentFormat(type));
    // CreateWriter reads the node's input type, so the new type must be in place before a version
    // change below rebuilds the writer.
    SetInputType(0, type);
    const AudioFormat* f = type->GetAudioFormatPtr();
    // Version 1 carries 8000 Hz mono only. At 16000 Hz, say, version 2 is requested here and
    // picked up just below, so this same buffer already goes to the new writer.
    if (version_ == 1 && (f->sampleRate != 8000 || f->channels != 1)) {
      requestedVersion_.store(2, std::memory_order_relaxed);
    }
  }
  const uint32_t requestedVersion = requestedVersion_.load(std::memory_order_relaxed);
  if (requestedVersion != version_) {
    // Set before CreateWriter, which reads it through CurrentFormat. The flush delivers the old
    // writer's open packet before that writer is destroyed. The sequence counter belongs to this
    // node, so numbering runs on.
    version_ = requestedVersion;
    writer_->Flush();
    CreateWriter();
    if (!writer_) return keld::kGenericError;
  }
  // Two frames per buffer and three buffers per packet make 6.
  framesPerOutputPacket_ = framesPerBuffer_ * framesPerPacket_;
  bool levelPresent = false;
  // The period is 0.3 s. After a level at 10000000, a buffer at 12800000 gets none and one at
  // 13000000 may. A timestamp that jumps back restarts the period at once instead of blocking
  // levels until the old time is reached.
  if (buffer->timeStamp >= lastLevelTime_ + kLevelPeriod100ns ||
      buffer->timeStamp < lastLevelTime_) {
    levelPresent = buffer->levelValid != 0;
    // Moves on even if the buffer had no valid level, so the next try comes a full period later.
    lastLevelTime_ = buffer->timeStamp;
  }
  return writer_->AddFrame(buffer->data(), buffer->length(), senderId, buffer->timeStamp,
                           buffer->encoderSampleTime, buffer->level, levelPresent);
}

int32_t CMOXEnc::ProcessOutput(uint32_t pin, CDatBuf* buffer) {
  AVScopePtr<CDatBuf> packet;
  if (queue_.PopFront(&packet) != 0 || !packet) return keld::kNeedInput;
  if (!buffer) return keld::kNullPointer;
  packet->framesPerPacket = framesPerOutputPacket_;
  packet->framesPerBuffer = framesPerBuffer_;
  packet->CopyTo(buffer);
  // Stamped after the copy, so the copy cannot overwrite these values.
  buffer->captureTimeMs = streamWord_;
  buffer->flags |= DBF_STAMPED;
  return keld::kOk;
}

int32_t CMOXEnc::SetInFormat(uint32_t pin, const PinFormat* format) {
  if (pin != 0) return keld::kInvalidArgument;
  if (!format) return keld::kNullPointer;
  userLow_.store(format->word[0], std::memory_order_relaxed);
  userHigh_.store(format->word[1], std::memory_order_relaxed);
  userIdSet_.store(true, std::memory_order_relaxed);
  return keld::kOk;
}

int32_t CMOXEnc::GetInAllocProps(uint32_t pin, AllocProps* out) {
  if (pin != 0) {
    errorFlags_ |= kErrorRefused;
    return keld::kInvalidArgument;
  }
  if (!out) return keld::kNullPointer;
  *out = AllocProps{1, kInputBytes, 0};
  return keld::kOk;
}

// Needs an input type with a sample rate, so the input must be set up before the output is sized.
int32_t CMOXEnc::GetOutAllocProps(uint32_t pin, AllocProps* out) {
  if (pin != 0 || !HasPcmFormat(inputType())) return keld::kInvalidArgument;
  if (!out) return keld::kNullPointer;
  *out = AllocProps{1, kOutputBytes, 0};
  return keld::kOk;
}

// Succeeds even when no writer could be made; the refusal then shows in ProcessInput.
int32_t CMOXEnc::StartParser() {
  queue_.Clear();
  CreateWriter();
  return keld::kOk;
}

int32_t CMOXEnc::StopParser() {
  writer_.reset();
  queue_.Clear();
  return keld::kOk;
}

int32_t CMOXEnc::EnumInputType(uint32_t index, AVScopePtr<CParStrmType>* out) {
  if (index >= std::size(kCodecTypes)) return keld::kNoMoreItems;
  const int32_t r = CParStrmType::CreateInstance(out);
  if (r != keld::kOk) return r;
  (*out)->SetCategory(kStrmCatAudio);
  (*out)->SetType(kCodecTypes[index]);
  return keld::kOk;
}

int32_t CMOXEnc::EnumOutputType(uint32_t index, AVScopePtr<CParStrmType>* out) {
  if (index != 0) return keld::kNoMoreItems;
  const int32_t r = CParStrmType::CreateInstance(out);
  if (r != keld::kOk) return r;
  (*out)->SetCategory(kStrmCatMux);
  (*out)->SetType(kStrmTypeMox);
  return keld::kOk;
}

// Checks category and codec only. A missing sample rate is caught later, when the writer is made.
int32_t CMOXEnc::CheckInputType(CParStrmType* type) {
  if (!type || type->GetCategory() != kStrmCatAudio) return keld::kGenericError;
  for (uint32_t code : kCodecTypes) {
    if (code == type->GetType()) return keld::kOk;
  }
  return keld::kGenericError;
}

int32_t CMOXEnc::CheckOutputType(CParStrmType* type) {
  return type && type->GetCategory() == kStrmCatMux && type->GetType() == kStrmTypeMox
             ? keld::kOk
             : keld::kGenericError;
}

int32_t CMOXEnc::GetOutputBuffer(AVScopePtr<CDatBuf>* out) {
  if (!notify()) return keld::kGenericError;
  return notify()->AllocOutBuf(0, out);
}

// One ProcessInput call can deliver two packets, for example a flushed one and then a full one,
// hence a queue rather than a single slot.
int32_t CMOXEnc::DeliverPacket(CDatBuf* buffer) { return queue_.PushBack(buffer); }
