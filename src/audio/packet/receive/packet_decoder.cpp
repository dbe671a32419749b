#include "audio/packet/receive/packet_decoder.h"

#include <algorithm>

#include "audio/graph/log.h"
#include "audio/graph/parser_context.h"
#include "audio/graph/result.h"

namespace {

constexpr uint32_t kFrameFlags = DBF_STAMPED | DBF_ARRIVAL_TIME | DBF_USER_ID | DBF_TYPE_CHANGED |
                                 DBF_RECEIVED | DBF_PACKET;  // 0x238C
constexpr int kInternalErrorLine = 248;

bool Taken(const keld_fmt_info& info) {
  return info.kind == kPacketKindAudio || info.kind == kPacketKindMerged ||
         (info.kind == kPacketKindCommand && info.command == kPacketCommandMultiFrame);
}

}  // namespace

CMOXDec::CMOXDec() : CXFormParserBase("MOX Dec") {}

CMOXDec::~CMOXDec() = default;

void CMOXDec::Release() {
  held_.reset();
  frameLength_ = 0;
}

int32_t CMOXDec::GetInAllocProps(uint32_t pin, AllocProps* out) {
  if (pin != 0) {
    errorFlags_ |= kErrorBadPin;
    return keld::kInvalidArgument;
  }
  if (!out) return keld::kNullPointer;
  *out = AllocProps{1, kInputBytes, 0};
  return keld::kOk;
}

int32_t CMOXDec::GetOutAllocProps(uint32_t pin, AllocProps* out) {
  if (pin != 0) {
    errorFlags_ |= kErrorBadPin;
    return keld::kInvalidArgument;
  }
  if (!out) return keld::kNullPointer;
  *out = AllocProps{1, kOutputBytes, 0};
  return keld::kOk;
}

int32_t CMOXDec::StartParser() {
  Release();
  outType_.reset();
  eosPending_ = false;
  talkCountdown_ = 1;
  return keld::kOk;
}

int32_t CMOXDec::StopParser() {
  Release();
  outType_.reset();
  eosPending_ = false;
  return keld::kOk;
}

int32_t CMOXDec::EnumInputType(uint32_t index, AVScopePtr<CParStrmType>* out) {
  if (index != 0) return keld::kNoMoreItems;
  if (CParStrmType::CreateInstance(out) != keld::kOk) {
    errorFlags_ |= kErrorNoMemory;
    return keld::kOutOfMemory;
  }
  (*out)->SetCategory(kStrmCatMux);
  (*out)->SetType(kStrmTypeMox);
  return keld::kOk;
}

int32_t CMOXDec::EnumOutputType(uint32_t index, AVScopePtr<CParStrmType>* out) {
  return EnumInputType(index, out);
}

int32_t CMOXDec::CheckInputType(CParStrmType* type) { return keld::kOk; }

int32_t CMOXDec::CheckOutputType(CParStrmType* type) { return keld::kOk; }

void CMOXDec::UpdateClearedUser(bool remove, uint32_t low, uint32_t high) {
  const uint64_t user = (static_cast<uint64_t>(high) << 32) | low;
  ScopedLock hold(clearedLock_);
  auto at = std::find(cleared_.begin(), cleared_.end(), user);
  if (remove) {
    if (at != cleared_.end()) cleared_.erase(at);
  } else if (at == cleared_.end()) {
    cleared_.push_back(user);
  }
}

bool CMOXDec::IsCleared(uint64_t user) {
  ScopedLock hold(clearedLock_);
  return std::find(cleared_.begin(), cleared_.end(), user) != cleared_.end();
}

void CMOXDec::SendTalkNotice() {
  CParCtx* ctx = context();
  if (!ctx) return;
  if (idCount_ > 0) {
    for (uint8_t i = 0; i < idCount_; ++i) {
      ctx->NotifyEngine(kEventTalking, static_cast<uint32_t>(ids_[i]),
                        static_cast<uint32_t>(ids_[i] >> 32));
    }
    return;
  }
  const uint32_t low = static_cast<uint32_t>(sender_);
  ctx->NotifyEngine(kEventMemberAudio, low, 2);
  ctx->NotifyEngine(kEventTalking, low, static_cast<uint32_t>(sender_ >> 32));
}

int32_t CMOXDec::ProcessInput(uint32_t pin, CDatBuf* buffer) {
  if (pin != 0) {
    errorFlags_ |= kErrorBadPin;
    return keld::kInvalidArgument;
  }
  Release();
  if (!buffer) return keld::kInputTaken;
  if (buffer->flags & DBF_EOS) {
    eosPending_ = true;
    talkCountdown_ = 1;
    return keld::kOk;
  }
  if (!buffer->data() || buffer->length() == 0) return keld::kInputTaken;
  keld_fmt_info info;
  if (keld_fmt_dec(buffer->data(), static_cast<int32_t>(buffer->length()), &info) != 0) {
    KELD_LOG(kKeldWarning, " MOXDec: Packet Decode Error\n");
    return keld::kInputTaken;
  }
  if (!Taken(info)) {
    KELD_LOG(kKeldWarning, " MOXDec: Packet type error\n");
    return keld::kInputTaken;
  }
  sender_ = (buffer->flags & DBF_USER_ID) ? buffer->userId : info.id;
  if (info.idCount >= 1 && info.idCount <= kMaxExtIds) {
    idCount_ = info.idCount;
    std::copy(info.ids, info.ids + info.idCount, ids_.begin());
  }
  arrivalTime_ = buffer->arrivalTime;
  captureTimeMs_ = buffer->captureTimeMs;
  frameTime_ = static_cast<uint64_t>(keld_fmt_samples_to_time(&info, info.timestamp));
  const uint32_t rate = keld_fmt_mode_rate(info.mode);
  frameSamples_ = (rate != 0 ? rate : 8000) * kFrameMs / 1000;
  if (!outType_ || info.codec != typeCodec_ || info.channels != typeChannels_ ||
      info.mode != typeMode_) {
    uint8_t codec = info.codec;
    if (codec >= kCodecNone) {
      KELD_LOG(kKeldWarning, " MOXDec: Packet CodecID error\n");
      codec = kCodecOpus;
    }
    AVScopePtr<CParStrmType> type;
    if (CreateAudioStrmType(&type, keld_fmt_codec_stream_type(codec), rate, info.channels, 16,
                            kFrame20msUnits, 0) != keld::kOk ||
        !type) {
      KELD_LOG(kKeldWarning, " MOXDec: Out of Memory\n");
      errorFlags_ |= kErrorNoMemory;
      return keld::kOutOfMemory;
    }
    outType_ = std::move(type);
    typeCodec_ = info.codec;
    typeChannels_ = info.channels;
    typeMode_ = info.mode;
  }
  if (!buffer->block()) {
    KELD_LOG(kKeldWarning, " MOXDec: Internal Error [%s] [#%d]\n", "MOXDec", kInternalErrorLine);
    return keld::kInputTaken;
  }
  header_ = info;
  const uint8_t* frame = nullptr;
  int32_t length = 0;
  if (keld_fmt_next_frame(&header_, &frame, &length) != kFmtOk) return keld::kInputTaken;
  held_ = AVScopePtr<CDatBuf>::Retain(buffer);
  frameOffset_ = static_cast<uint32_t>(frame - buffer->block()->data());
  frameLength_ = static_cast<uint32_t>(length);
  frameIndex_ = 0;
  // A frame count of 0 is read as one frame.
  talkCountdown_ -= std::max<int>(info.frameCount, 1);
  if (talkCountdown_ <= 0) {
    SendTalkNotice();
    talkCountdown_ = kTalkEveryFrames;
  }
  fec_ = buffer->fec;
  senderSeq_ = buffer->senderSeq;
  recvIndex_ = buffer->recvIndex;
  if (IsCleared(sender_)) {
    Release();
    return keld::kInputTaken;
  }
  return keld::kOk;
}

int32_t CMOXDec::ProcessOutput(uint32_t pin, CDatBuf* buffer) {
  if (pin != 0) {
    errorFlags_ |= kErrorBadPin;
    return keld::kInvalidArgument;
  }
  if (!buffer) return keld::kNullPointer;
  if (eosPending_) {
    eosPending_ = false;
    buffer->flags = DBF_EOS;
    buffer->SetLength(0);
    return keld::kOk;
  }
  if (!held_) return keld::kNeedInput;
  buffer->SetBlock(held_->block(), frameOffset_, frameLength_);
  buffer->SetStrmType(outType_.get());
  buffer->timeStamp = frameTime_;
  buffer->arrivalTime = arrivalTime_;
  buffer->captureTimeMs = captureTimeMs_;
  // Each frame of a packet has its own place in the stream.
  buffer->headerTimestamp =
      static_cast<uint64_t>(header_.timestamp) + static_cast<uint64_t>(frameIndex_) * frameSamples_;
  buffer->flags = kFrameFlags;
  buffer->userId = sender_;
  buffer->recvIndex = recvIndex_;
  buffer->sequence = header_.sequence;
  buffer->framesPerBuffer = std::max<uint32_t>(header_.frameCount, 1);
  buffer->fec = fec_;
  buffer->senderSeq = senderSeq_;
  const uint8_t* frame = nullptr;
  int32_t length = 0;
  int32_t r = kFmtNoMoreFrames;
  switch (header_.version) {
    case 0:
      r = kFmtNoMoreFrames;
      break;
    case 1:
      r = keld_fmt_next_frame_v1(&header_, &frame, &length);
      break;
    case 2:
      r = keld_fmt_next_frame_v2(&header_, &frame, &length);
      break;
    default:
      r = header_.remaining > 0 ? keld_fmt_next_frame_v3(&header_, &frame, &length)
                                : kFmtNoMoreFrames;
      break;
  }
  if (r == kFmtOk && length > 0) {
    frameOffset_ = static_cast<uint32_t>(frame - held_->block()->data());
    frameLength_ = static_cast<uint32_t>(length);
    frameTime_ += kFrame20msUnits;
    ++frameIndex_;
  } else {
    Release();
  }
  return keld::kOk;
}
