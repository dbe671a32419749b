#include "audio/device/device_base.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Added to the hardware fraction so that the lowest user volume still leaves the device audible
// (SetVolume(0) gives 99 of 65535).
constexpr float kHardwareFloorFraction = 0.001511f;
constexpr uint32_t kLoudMagnitude = 100;
constexpr int32_t kStaleReadsToZero = 5;

}  // namespace

int32_t CAudDevBase::GetDevOpTrace(uint32_t* bits) {
  if (bits) *bits = TraceBits();
  return 0;
}

int32_t CAudDevBase::GetDevStatusFlags(uint8_t* bits) {
  if (bits) *bits = status_.load(std::memory_order_relaxed);
  return 0;
}

int32_t CAudDevBase::EnableLevel(bool enable) {
  levelEnabled_.store(enable, std::memory_order_relaxed);
  return 0;
}

int32_t CAudDevBase::SetGain(float gain) {
  gain_.store(gain, std::memory_order_relaxed);
  return 0;
}

int32_t CAudDevBase::SetVolume(uint32_t volume) {
  const uint32_t v = std::min(volume, userLimit_);
  float r = static_cast<float>(v - userMin_) / static_cast<float>(userMax_ - userMin_);
  float gain = 1.0f;
  if (r > 1.0f) {
    gain = r;
    r = 1.0f;
  }
  const float f = std::min(1.0f, r + kHardwareFloorFraction);
  uint32_t h = 0;
  if (hwMax_ != hwMin_) h = static_cast<uint32_t>(static_cast<float>(hwMax_ - hwMin_) * f) + hwMin_;
  const int32_t gainResult = SetGain(gain);
  const int32_t result = OnVolLinear(h) | gainResult;
  if (scaleFollowsVolume_) levelScale_.store(f, std::memory_order_relaxed);
  return result;
}

int32_t CAudDevBase::GetVolume(uint32_t* volume) {
  uint32_t h = 0;
  const int32_t result = GetVolLinear(&h);
  const float g = std::max(1.0f, GetGain());
  float f = 0.0f;
  if (hwMax_ != hwMin_) {
    f = (static_cast<float>(h) - static_cast<float>(hwMin_)) / static_cast<float>(hwMax_ - hwMin_);
  }
  const auto v = static_cast<uint32_t>(static_cast<float>(userMax_ - userMin_) * (f * g) +
                                       static_cast<float>(userMin_) + 0.5f);
  if (volume) *volume = std::min(v, userLimit_);
  return result;
}

int32_t CAudDevBase::OnVolLinear(uint32_t hardwareVolume) {
  float db = minDb_;
  if (hardwareVolume > hwMin_) {
    const float fraction =
        static_cast<float>(hardwareVolume - hwMin_) / static_cast<float>(hwMax_ - hwMin_);
    db = std::max(minDb_, 20.0f * std::log10(fraction));
  }
  return SetVolumeDB(db);
}

int32_t CAudDevBase::GetVolLinear(uint32_t* hardwareVolume) {
  float db = 0.0f;
  const int32_t result = GetVolumeDB(&db);
  uint32_t out = hwMin_;
  if (db > minDb_) {
    out = static_cast<uint32_t>(std::pow(10.0f, db / 20.0f) * static_cast<float>(hwMax_ - hwMin_) +
                                static_cast<float>(hwMin_) + 0.5f);
  }
  if (hardwareVolume) *hardwareVolume = out;
  return result;
}

void CAudDevBase::UpdateLevel(uint32_t peak) {
  const float decayed = level_.load(std::memory_order_relaxed) * levelDecay_;
  level_.store(std::max(decayed, static_cast<float>(peak)), std::memory_order_relaxed);
  meterSequence_.fetch_add(1, std::memory_order_relaxed);
}

int32_t CAudDevBase::GetLevel(uint32_t* level) {
  if (!level) return -1;
  if (!LevelEnabled()) {
    *level = 0;
    return 0;
  }
  const uint32_t sequence = meterSequence_.load(std::memory_order_relaxed);
  if (sequence == lastSequenceRead_) {
    if (staleReads_ < kStaleReadsToZero) ++staleReads_;
    if (staleReads_ == kStaleReadsToZero) level_.store(0.0f, std::memory_order_relaxed);
  } else {
    staleReads_ = 0;
  }
  *level = static_cast<uint32_t>(level_.load(std::memory_order_relaxed) * LevelScale() *
                                 static_cast<float>(levelMultiplier_) /
                                 static_cast<float>(levelDivisor_));
  lastSequenceRead_ = sequence;
  return 0;
}

int32_t CAudDevBase::IsSilent(std::span<const uint8_t> pcm, bool* silent) {
  if (!silent) return -1;
  const size_t n = pcm.size() / 2;
  if (n < 1) {
    *silent = true;
    return 0;
  }
  uint32_t loud = 0;
  uint32_t quiet = 0;
  for (size_t i = 0; i < n; ++i) {
    const auto s = static_cast<int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
    if (static_cast<uint32_t>(std::abs(static_cast<int32_t>(s))) >= kLoudMagnitude) {
      ++loud;
    } else {
      ++quiet;
    }
  }
  *silent = loud * 100 <= quiet;
  return 0;
}
