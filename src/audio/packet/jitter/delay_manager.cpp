/*
 * Turns the audio time between packet arrivals into a target buffer level in Q8 frames.
 * AdvanceTime adds up samples, and OnPacket converts the sum into frames, feeds it to a decaying
 * histogram, reads the target from that and then applies held peaks and the delay bounds, in this
 * order. The peak detector is held by reference and must outlive the manager; SetFrameSamples
 * keeps its frame length in ms current. The helpers at the end smooth the measured level and turn
 * sample counters into rates.
 */
#include "audio/packet/jitter/delay_manager.h"

#include <algorithm>

namespace KeldJBM {

namespace {
constexpr int kFactorStart = 32418;
constexpr int kFactorEnd = 32748;
constexpr int32_t kQuantileRemainder = 53687091;  // 1/20 in Q30
constexpr int kMinWindowSamples = 160;
}  // namespace

DelayManager::DelayManager(DelayPeakDetector& peaks) : peaks_(peaks) { ResetHistogram(); }

void DelayManager::ResetHistogram() {
  // The first bin gets 8193 and the next thirteen 4096 down to 1, together 16384, so the shifted
  // sum is exactly one in Q30. Bins from index 30 on get 0 without a shift, because shifting a
  // 32-bit int by 32 or more is undefined.
  for (int i = 0; i < kBins; ++i) {
    histogram_[i] = i + 1 < 31 ? (16386 >> (i + 1)) << 16 : 0;
  }
}

void DelayManager::Reset() {
  rate_ = 8000;
  packetLength_ = 160;
  peaks_.Reset();
  ResetHistogram();
  baseTargetLevel_ = 4;
  targetLevel_ = 1024;
  forgettingFactor_ = kFactorStart;
  frameLength_ = rate_ * 20 / 1000;
  iatCount_ = 0;
  firstPacketSeen_ = false;
}

int DelayManager::OnPacket(uint16_t sequence, uint32_t timestamp, int rate) {
  if (rate < 1) return -1;
  if (rate != rate_) {
    rate_ = rate;
    // The frame's length in ms depends on the rate, so the peak detector needs it again although
    // the sample count is unchanged.
    SetFrameSamples(frameLength_);
  }
  if (firstPacketSeen_) {
    const uint32_t tsDiff = timestamp - lastTimestamp_;
    const uint16_t seqDiff = static_cast<uint16_t>(sequence - lastSequence_);
    int64_t packetSamples = packetLength_;
    // The half-range tests keep repeats and backward steps, also across a wrap, out of the
    // division; those fall back on the packet length set before.
    if (tsDiff != 0 && tsDiff < 0x80000000u && seqDiff != 0 && seqDiff < 0x8000) {
      packetSamples = tsDiff / seqDiff;
    }
    if (packetSamples > 0) {
      int64_t iat = (iatCount_ + packetSamples / 2) / packetSamples;
      const uint16_t jump = static_cast<uint16_t>(sequence - (lastSequence_ + 1));
      if (jump != 0 && jump < 0x8000) {
        // Missing packets explain part of the wait: from sequence 10 to 13 the jump is 2, so a gap
        // of 3 packets counts as 1.
        iat = std::max<int64_t>(iat - jump, 0);
      } else if (seqDiff == 0 || seqDiff > 0x7FFF) {
        // A packet behind the last one counts as later by its distance: 11 after 13 adds 3, a
        // repeat adds 1.
        iat += static_cast<uint16_t>(lastSequence_ - sequence) + 1;
      }
      const int64_t frames =
          std::min<int64_t>(iat * packetLength_ / std::max(frameLength_, 1), kMaxIat);
      UpdateHistogram(static_cast<int>(frames));
      ComputeTarget(static_cast<int>(frames));
      LimitTarget();
    }
  } else {
    firstPacketSeen_ = true;
  }
  iatCount_ = 0;
  lastTimestamp_ = timestamp;
  lastSequence_ = sequence;
  return 0;
}

void DelayManager::UpdateHistogram(int iat) {
  int64_t sum = 0;
  for (int32_t& bin : histogram_) {
    bin = static_cast<int32_t>((static_cast<int64_t>(bin) * forgettingFactor_) >> 15);
  }
  // The arrival's bin gains what the decay took from all: at 32418 that is 350 of 32768, about 1
  // %. The factor then closes a quarter of its distance to the end value, first to 32500, so early
  // arrivals weigh more.
  histogram_[iat] += (32768 - forgettingFactor_) << 15;
  for (int32_t bin : histogram_) sum += bin;
  // Rounding leaves the sum a little off one; move the bins towards it, each by at most a
  // sixteenth of itself.
  int64_t diff = kQ30One - sum;
  for (int i = 0; i < kBins && diff != 0; ++i) {
    const int64_t step = histogram_[i] >> 4;
    const int64_t correction = std::clamp<int64_t>(diff, -step, step);
    histogram_[i] += static_cast<int32_t>(correction);
    diff -= correction;
  }
  forgettingFactor_ += (kFactorEnd - forgettingFactor_) >> 2;
}

void DelayManager::ComputeTarget(int iat) {
  int64_t remainder = kQ30One - histogram_[0];
  int index = 0;
  // With the starting weights the share above bins 0 to 4 is about 50, 25, 12.5, 6.2 and 3.1 %, so
  // the walk stops at 4, the level that Reset sets.
  while (remainder > kQuantileRemainder && index < kMaxIat) {
    ++index;
    remainder -= histogram_[index];
  }
  baseTargetLevel_ = index;
  const bool peak = peaks_.OnArrival(iat, baseTargetLevel_);
  int target = std::max(baseTargetLevel_, 1);
  if (peak || peaks_.arq()) target = std::max(target, peaks_.LargestPeak());
  targetLevel_ = target * 256;
}

void DelayManager::LimitTarget() {
  // Taken before holds and bounds, so LeastRequiredDelaySamples reports what ComputeTarget asked
  // for.
  leastRequiredLevel_ = targetLevel_;
  const int held = peaks_.HeldPeakLevel();
  if (held > 0) targetLevel_ = std::max(targetLevel_, held);
  if (frameLength_ > 0 && minDelay_ > 0) {
    targetLevel_ =
        std::max<int>(targetLevel_, static_cast<int>(int64_t{minDelay_} * 256 / frameLength_));
  }
  // Applied after the minimum, so the maximum wins. 1024 samples at a frame length of 160 give
  // 1638, about 6.4 frames; the last clamp keeps 1 to 150 frames.
  if (frameLength_ > 0 && maxDelay_ > 0) {
    targetLevel_ =
        std::min<int>(targetLevel_, static_cast<int>(int64_t{maxDelay_} * 256 / frameLength_));
  }
  targetLevel_ = std::clamp(targetLevel_, 256, kMaxPackets * 192);
}

int DelayManager::SetPacketSamples(int samples) {
  if (samples < 1) return -1;
  packetLength_ = samples;
  iatCount_ = 0;
  return 0;
}

int DelayManager::SetFrameSamples(int samples) {
  if (samples < 1) return -1;
  frameLength_ = samples;
  peaks_.SetPacketMs(static_cast<int>(int64_t{samples} * 1000 / rate_));
  iatCount_ = 0;
  return 0;
}

void DelayManager::AdvanceTime(int samples) {
  iatCount_ += samples;
  peaks_.AdvanceCounter(static_cast<int>(int64_t{samples} * 1000 / rate_));
}

void DelayManager::GetLevelBounds(int* lower, int* higher) const {
  if (lower == nullptr || higher == nullptr) return;
  *lower = targetLevel_ * 3 / 4;
  // For a target of 1024, packets of 320 and frames of 160 samples, the bounds are 768 and 768 +
  // 512 = 1280.
  const int window =
      packetLength_ > 0 ? std::max(packetLength_, kMinWindowSamples) * 256 / frameLength_ : 32767;
  *higher = std::max(targetLevel_, *lower + window);
}

bool DelayManager::SetMinDelaySamples(int samples) {
  if ((maxDelay_ > 0 && samples > maxDelay_) ||
      int64_t{samples} > int64_t{kMaxPackets} * packetLength_ * 3 / 4) {
    return false;
  }
  minDelay_ = samples;
  return true;
}

bool DelayManager::SetMaxDelaySamples(int samples) {
  // Zero lifts the bound; a refused value leaves the old one in place.
  if (samples == 0) {
    maxDelay_ = 0;
    return true;
  }
  if (samples < minDelay_ || samples < packetLength_) return false;
  maxDelay_ = samples;
  return true;
}

void BufferLevelFilter::Filter(int level, int stretchedSamples, int packetLength) {
  // The weight of the new level also brings it to Q8: with factor 246, a state of 1024 and a level
  // of 5 give 984 + 50 = 1034.
  int64_t filtered = ((int64_t{factor_} * filtered_) >> 8) + int64_t{256 - factor_} * level;
  if (stretchedSamples != 0 && packetLength > 0) {
    filtered -= int64_t{stretchedSamples} * 256 / packetLength;
  }
  filtered_ = static_cast<int>(std::clamp<int64_t>(filtered, 0, INT32_MAX));
}

void BufferLevelFilter::SetSmoothingForTarget(int baseTarget) {
  if (baseTarget < 2) {
    factor_ = 236;
  } else if (baseTarget < 4) {
    factor_ = 241;
  } else if (baseTarget < 8) {
    factor_ = 246;
  } else {
    factor_ = 251;
  }
}

StatisticsCalculator::Rates StatisticsCalculator::TakeRates() {
  auto rate = [&](uint32_t c) -> uint32_t {
    if (c == 0) return 0;
    // Also covers zero elapsed samples, which would otherwise be the divisor below.
    if (c >= elapsed) return 16384;
    return static_cast<uint32_t>(uint64_t{c} * 16384 / elapsed);
  };
  const Rates r = {rate(lost),      rate(discarded), rate(fecConcealed),
                   rate(concealed), rate(expanded),  rate(accelerated)};
  *this = StatisticsCalculator{};
  return r;
}

}  // namespace KeldJBM
