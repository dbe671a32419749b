#include "audio/nodes/mix_channel.h"

#include "audio/graph/log.h"
#include "audio/graph/result.h"

CMixChannel::CMixChannel() {
  ByteFifo_Alloc(&converted_, kConversionBytes);
  converter_.SetFormat(input_.rate, input_.channels, mix_.rate, mix_.channels);
}

CMixChannel::~CMixChannel() { ByteFifo_Free(&converted_); }

void CMixChannel::Reset() {
  pulled_.reset();
  index_ = -1;
  notify_ = nullptr;
  noData_ = false;
}

void CMixChannel::Bind(int32_t index, CParserNotify* notify) {
  index_ = index;
  notify_ = notify;
}

void CMixChannel::SetInputFormat(MixFormat format) {
  input_ = format;
  converter_.SetFormat(input_.rate, input_.channels, mix_.rate, mix_.channels);
}

void CMixChannel::SetMixFormat(MixFormat format) {
  mix_ = format;
  converter_.SetFormat(input_.rate, input_.channels, mix_.rate, mix_.channels);
}

int32_t CMixChannel::PullNextFrame(bool* changed, uint64_t timeStamp, uint64_t arrivalTime) {
  if (!notify_ || index_ < 0) return keld::kGenericError;
  pulled_.reset();
  const auto pin = static_cast<uint32_t>(index_);
  AVScopePtr<CDatBuf> buffer;
  if (notify_->AllocInBuf(pin, &buffer) != keld::kOk || !buffer) return keld::kOutOfMemory;
  buffer->timeStamp = timeStamp;
  buffer->arrivalTime = arrivalTime;
  if (notify_->PullInput(pin, buffer.get(), false) != keld::kOk) {
    noData_ = true;
    return keld::kOk;
  }
  const uint64_t sender = buffer->userId;
  if (buffer->UserIdLow() != 0 && static_cast<uint32_t>(lastUserId_) != 0 &&
      buffer->UserIdLow() != static_cast<uint32_t>(lastUserId_)) {
    KELD_LOG(kKeldInfo, "this is another channel,lastuid = %llu,newuid = %llu,\n",
             static_cast<unsigned long long>(lastUserId_), static_cast<unsigned long long>(sender));
  }
  lastUserId_ = sender;
  if ((buffer->flags & DBF_TYPE_CHANGED) && buffer->strmType()) {
    const AudioFormat& f = *buffer->strmType()->GetAudioFormatPtr();
    SetInputFormat({f.sampleRate, f.channels});
    *changed = true;
  }
  if (buffer->flags & DBF_EOS) {
    *changed = true;
    noData_ = true;
    return keld::kOk;
  }
  pulled_ = std::move(buffer);
  if (noData_) {
    noData_ = false;
    *changed = true;
  }
  return keld::kOk;
}

const int16_t* CMixChannel::ConvertHeld(uint32_t* bytes) {
  *bytes = 0;
  AVScopePtr<CDatBuf> frame = std::move(pulled_);
  if (!frame || !frame->data() || frame->length() == 0) return nullptr;
  // The conversion buffer holds one frame: it is emptied for every frame.
  converted_.fill = 0;
  const uint32_t written =
      converter_.Convert(reinterpret_cast<const int16_t*>(frame->data()), frame->length(),
                         reinterpret_cast<int16_t*>(converted_.data), ByteFifo_Room(&converted_));
  ByteFifo_Commit(&converted_, written);
  *bytes = written;
  return reinterpret_cast<const int16_t*>(converted_.data);
}
