#include "audio/nodes/echo_reference.h"

#include <algorithm>
#include <cstring>

#include "audio/graph/log.h"

namespace {
constexpr uint32_t kLogEvery = 1001;
}  // namespace

void CECRefSignal::SetStrmType(const CParStrmType* type) {
  Clear();
  AVScopePtr<CPCMStrmType> pcm;
  if (type) CPCMStrmType::CreateCopy(&pcm, type);
  if (!pcm) {
    blockAlign_ = frameBytes_ = 0;
    return;
  }
  pcm->SetFrameDuration(kFrame20msUnits);
  blockAlign_ = pcm->BlockAlign();
  rateNumerator_ = pcm->RateNumerator();
  rateDenominator_ = pcm->RateDenominator();
  frameBytes_ = pcm->BytesPerFrameDuration();
  if (frame_.size() < frameBytes_) frame_.resize(frameBytes_);
}

uint64_t CECRefSignal::Duration(uint64_t frames) const {
  return frames * rateDenominator_ / std::max<uint32_t>(rateNumerator_, 1);
}

int32_t CECRefSignal::AddRefSignal(CDatBuf* buffer) {
  if (!buffer) return 0;
  totalBytes_ += buffer->length();
  queue_.PushBack(buffer);
  if (queue_.GetCount() < kMaxQueued) return 0;
  ++overflowCount_;
  if ((overflowCount_ & 0xFF) == 0) {
    KELD_LOG(kKeldInfo, "[EC] CSpeexEC::AddRefSignal exceed 50. intput 0: %d, input 1: %d \n",
             captureCount, referenceCount);
  }
  LoadNextBuf();
  return 2;
}

bool CECRefSignal::LoadNextBuf() {
  totalBytes_ -= std::min(totalBytes_, unread_);
  current_.reset();
  readOffset_ = unread_ = 0;
  AVScopePtr<CDatBuf> next;
  if (queue_.PopFront(&next) != 0 || !next) return false;
  current_ = std::move(next);
  unread_ = current_->data() ? current_->length() : 0;
  if (!current_->data()) totalBytes_ -= std::min(totalBytes_, current_->length());
  currentTime_ = current_->timeStamp;
  return true;
}

void CECRefSignal::Advance(uint32_t bytes) {
  readOffset_ += bytes;
  unread_ -= bytes;
  totalBytes_ -= std::min(totalBytes_, bytes);
  currentTime_ += Duration(bytes / std::max<uint32_t>(blockAlign_, 1));
}

bool CECRefSignal::FindRefSignalStart(uint64_t t) {
  if (!blockAlign_) return false;
  for (;;) {
    if (!current_ || unread_ == 0) {
      if (!LoadNextBuf()) {
        if ((referenceCount + 1) % kLogEvery == 0) {
          KELD_LOG(kKeldInfo, "[INFO][EC] LoadNextBuf  no buf~");
        }
        return false;
      }
      continue;
    }
    const uint64_t span = Duration(unread_ / blockAlign_);
    if (currentTime_ + span > t) {
      if (t < currentTime_) return false;  // the reference starts after the wanted time
      const uint64_t k = (t - currentTime_) * rateNumerator_ / rateDenominator_;
      Advance(static_cast<uint32_t>(std::min<uint64_t>(k * blockAlign_, unread_)));
      return true;
    }
    Advance(unread_);
  }
}

const int16_t* CECRefSignal::FindRefSignal(uint64_t t) {
  if (!FindRefSignalStart(t) || totalBytes_ < frameBytes_ || frameBytes_ == 0) {
    if ((referenceCount + 1) % kLogEvery == 0) {
      KELD_LOG(kKeldInfo, "[ERR][EC] FindRefSignal1 retuen NULL ");
    }
    return nullptr;
  }
  uint32_t filled = 0;
  while (filled < frameBytes_) {
    if (!current_ || unread_ == 0) {
      if (!LoadNextBuf()) break;
      continue;
    }
    const uint32_t n = std::min(unread_, frameBytes_ - filled);
    std::memcpy(frame_.data() + filled, current_->data() + readOffset_, n);
    filled += n;
    Advance(n);
  }
  if (filled < frameBytes_) std::memset(frame_.data() + filled, 0, frameBytes_ - filled);
  return reinterpret_cast<const int16_t*>(frame_.data());
}

void CECRefSignal::Clear() {
  queue_.Clear();
  totalBytes_ = 0;
  current_.reset();
  readOffset_ = unread_ = 0;
  currentTime_ = 0;
  overflowCount_ = captureCount = referenceCount = 0;
}
