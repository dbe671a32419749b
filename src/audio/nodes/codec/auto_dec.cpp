#include "audio/nodes/codec/auto_dec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "audio/codec/decoders/decoder_table.h"
#include "audio/dsp/kernels/pcm_measures.h"
#include "audio/graph/log.h"
#include "audio/graph/result.h"
#include "audio/monitor/data_observer.h"
#include "audio/monitor/engine_stat.h"

namespace {

constexpr uint32_t kAllErrors = 0xFFFFFFFF;
constexpr double kLevelScale = 32767.0;

bool HasAudioFormat(const CParStrmType* type) {
  return type && type->GetAudioFormatPtr()->sampleRate != 0;
}

bool SameFormat(const AudioFormat& a, const AudioFormat& b) {
  return a.sampleRate == b.sampleRate && a.channels == b.channels &&
         a.bitsPerSample == b.bitsPerSample;
}

AVScopePtr<CParStrmType> RowPcmType(int32_t row) {
  const DecoderRow& r = DecoderTable()[row];
  AVScopePtr<CPCMStrmType> pcm;
  AVScopePtr<CParStrmType> out;
  if (CPCMStrmType::CreatePCM(&pcm, r.rateHz, r.channels, r.bitsPerSample, r.frameDuration) ==
      keld::kOk) {
    pcm->Clone(&out);
  }
  return out;
}

}  // namespace

CAutoDec::CAutoDec() : CXFormParserBase("AutoDec") {}

CAutoDec::~CAutoDec() = default;

int32_t CAutoDec::EnumInputType(uint32_t index, AVScopePtr<CParStrmType>* out) {
  if (index >= static_cast<uint32_t>(kDecoderRowCount)) return keld::kNoMoreItems;
  const DecoderRow& r = DecoderTable()[index];
  return CreateAudioStrmType(out, r.type, r.rateHz, r.channels, r.bitsPerSample, r.frameDuration,
                             0);
}

int32_t CAutoDec::EnumOutputType(uint32_t index, AVScopePtr<CParStrmType>* out) {
  if (index >= static_cast<uint32_t>(kDecoderRowCount)) return keld::kNoMoreItems;
  *out = RowPcmType(static_cast<int32_t>(index));
  if (*out) return keld::kOk;
  errorFlags_ |= static_cast<uint32_t>(keld::kOutOfMemory);
  return keld::kOutOfMemory;
}

int32_t CAutoDec::CheckInputType(CParStrmType* type) {
  currentRow_ = -1;
  if (!HasAudioFormat(type)) return keld::kOk;
  if (type->GetCategory() != kStrmCatAudio) {
    errorFlags_ = kAllErrors;
    return keld::kGenericError;
  }
  const AudioFormat& f = *type->GetAudioFormatPtr();
  currentRow_ = FindDecoderRow(type->GetType(), f.sampleRate, f.channels, f.bitsPerSample);
  const CParStrmType* out = outputType();
  if (out && out->GetCategory() == kStrmCatAudio && !SameFormat(f, *out->GetAudioFormatPtr())) {
    return keld::kGenericError;
  }
  return currentRow_ >= 0 ? keld::kOk : keld::kGenericError;
}

int32_t CAutoDec::CheckOutputType(CParStrmType* type) {
  if (!HasAudioFormat(type)) return keld::kOk;
  if (!type->IsAudioPcm()) {
    errorFlags_ = kAllErrors;
    return keld::kGenericError;
  }
  const AudioFormat& f = *type->GetAudioFormatPtr();
  const bool inTable = std::any_of(DecoderTable().begin(), DecoderTable().end(), [&](auto& r) {
    return r.rateHz == f.sampleRate && r.channels == f.channels &&
           r.bitsPerSample == f.bitsPerSample;
  });
  if (!inTable) return keld::kGenericError;
  const CParStrmType* in = inputType();
  if (in && in->GetCategory() == kStrmCatAudio && !SameFormat(f, *in->GetAudioFormatPtr())) {
    return keld::kGenericError;
  }
  return keld::kOk;
}

int32_t CAutoDec::GetInAllocProps(uint32_t pin, AllocProps* out) {
  if (pin != 0 || !out) {
    errorFlags_ |= static_cast<uint32_t>(keld::kInvalidArgument);
    return keld::kInvalidArgument;
  }
  *out = AllocProps{.count = 1, .size = LargestDecodedFrameBytes(), .flags = 0};
  return keld::kOk;
}

int32_t CAutoDec::GetOutAllocProps(uint32_t pin, AllocProps* out) {
  return GetInAllocProps(pin, out);
}

int32_t CAutoDec::NotifyInPins(uint32_t pin, uint32_t event, uintptr_t a, uintptr_t b) {
  return event == kDecAcceptedEvent && a == 0 ? keld::kOk : keld::kGenericError;
}

void CAutoDec::ReplaceCodec() {
  std::unique_ptr<CDecBase> codec = currentRow_ >= 0 ? CreateDecoder(currentRow_) : nullptr;
  ScopedLock lock(statsLock_);
  codec_.swap(codec);
}

int32_t CAutoDec::StartParser() {
  stat_ = CKELDEngineStat::GetInstance();
  if (currentRow_ >= 0) {
    ReplaceCodec();
    if (!codec_) {
      errorFlags_ |= static_cast<uint32_t>(keld::kOutOfMemory);
      return keld::kOutOfMemory;
    }
    if (stat_) {
      const DecoderRow& r = DecoderTable()[currentRow_];
      stat_->onReportDecFormat(static_cast<int32_t>(r.type), static_cast<int32_t>(r.rateHz),
                               static_cast<int32_t>(r.channels));
    }
  }
  outputPending_ = false;
  return keld::kOk;
}

int32_t CAutoDec::StopParser() {
  std::unique_ptr<CDecBase> codec;
  {
    ScopedLock lock(statsLock_);
    codec.swap(codec_);
  }
  if (codec) codecStatus_ = static_cast<uint32_t>(codec->GetStatus());
  pending_.reset();
  return keld::kOk;
}

int32_t CAutoDec::ProcessInput(uint32_t pin, CDatBuf* buffer) {
  if (pin != 0 || !buffer) return keld::kInvalidArgument;
  timeStamp_ = buffer->timeStamp;
  lastFlags_ = buffer->flags;
  pending_ = AVScopePtr<CDatBuf>::Retain(buffer);
  CParStrmType* type = buffer->strmType();
  if ((buffer->flags & DBF_TYPE_CHANGED) && HasAudioFormat(type) && currentRow_ >= 0) {
    const DecoderRow& r = DecoderTable()[currentRow_];
    const AudioFormat& f = *type->GetAudioFormatPtr();
    if (f.sampleRate != r.rateHz || f.channels != r.channels || type->GetType() != r.type) {
      // The decoded format follows the stream's: the output type is dropped first so that the
      // new input is not measured against the old output.
      if (outputType()) outputType()->Clear();
      SetInputType(0, type);
      if (currentRow_ >= 0) SetOutputType(0, RowPcmType(currentRow_).get());
      ReplaceCodec();
      codecChanged_ = true;
    }
  }
  if (!(buffer->flags & DBF_EOS)) outputPending_ = true;
  userId_ = buffer->userId;
  return keld::kOk;
}

void CAutoDec::ReportLevel(const CDatBuf& frame) const {
  if (!stat_) return;
  const uint32_t peak =
      frame.data() ? Pcm16PeakMagnitude(std::span(frame.data(), frame.length())) : 0;
  stat_->onReportDecLevel(userId_, peak);
}

void CAutoDec::HandToObserver(CDatBuf& frame) const {
  CKELDDataObserver* observer = CKELDDataObserver::GetInstanceIfCreated();
  if (!observer || !observer->isEnabled(eNetStream) || frame.length() == 0) return;
  const DecoderRow& r = DecoderTable()[currentRow_];
  const CKELDDataInterface::audio_param format{r.rateHz, r.channels, r.bitsPerSample};
  observer->WriteDataWithUin(reinterpret_cast<int16_t*>(frame.data()), frame.length(), &format,
                             static_cast<uint32_t>(userId_ >> 32), static_cast<uint32_t>(userId_));
}

int32_t CAutoDec::ProcessOutput(uint32_t pin, CDatBuf* buffer) {
  if (pin != 0) return keld::kInvalidArgument;
  if (!outputPending_) return keld::kNeedInput;
  if (!buffer) {
    KELD_LOG(kKeldWarning, "CAutoDec::ProcessOutput pBuf null ptr");
    return keld::kGenericError;
  }
  outputPending_ = false;
  const AVScopePtr<CDatBuf> input = std::move(pending_);
  uint8_t* out = buffer->data();
  const uint32_t room = out ? buffer->capacity() : 0;
  const bool hasData = input && input->data() && input->length() > 0;
  if (hasData) {
    const uint32_t n = std::min(room, input->length());
    std::memcpy(out, input->data(), n);
    buffer->SetLength(n);
    // The upstream node learns the frame's mean square (in units of full scale / 32767).
    const uint32_t count = n / sizeof(int16_t);
    const auto sum = static_cast<double>(Pcm16SumOfSquares(std::span<const uint8_t>(out, n)));
    const auto level = count > 0 ? static_cast<uintptr_t>(sum / kLevelScale / count) : 0;
    if (notify()) notify()->NotifyUpstream(0, kDecLevelEvent, level, 0);
  } else {
    // An input without audio plays a frame of silence, never what the buffer last held.
    const uint32_t n = currentRow_ >= 0 ? std::min(room, DecodedFrameBytes(currentRow_)) : 0;
    if (n > 0) std::memset(out, 0, n);
    buffer->SetLength(n);
  }
  buffer->timeStamp = timeStamp_;
  if (codecChanged_ && currentRow_ >= 0) {
    buffer->SetStrmType(RowPcmType(currentRow_).get());
    buffer->flags |= DBF_TYPE_CHANGED;
    codecChanged_ = false;
  }
  buffer->userId = userId_;
  if (userId_ != 0) ReportLevel(*buffer);
  if (stat_ && !stat_->NetStreamEnabled()) {
    if (buffer->length() > 0) std::memset(out, 0, buffer->length());
  } else if (currentRow_ >= 0 && userId_ != 0) {
    HandToObserver(*buffer);
  }
  return keld::kOk;
}

DecoderStats CAutoDec::GetDecStats() {
  ScopedLock lock(statsLock_);
  if (!codec_) return {};
  DecoderStats stats{codec_->GetBurstCount(), codec_->GetLostFrames()};
  codec_->ClearStats();
  return stats;
}
