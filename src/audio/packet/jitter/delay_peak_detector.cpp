/*
 * Records arrivals far above the target as peaks and reports a pattern once two recent ones recur
 * closely enough. OnArrival stores them, AdvanceCounter times the period between them, and
 * SetPacketMs gives the length that converts between ms and frames. Two hold records decay step by
 * step inside HeldPeakLevel, which therefore changes state when it is read.
 */
#include "audio/packet/jitter/delay_peak_detector.h"

#include <algorithm>

namespace KeldJBM {

namespace {
constexpr int kPeakThresholdMs = 78;
constexpr int kHoldStepMs = 60;
constexpr int kHoldFloorMs = 120;
constexpr int kMaxHoldMs = 10000;
}  // namespace

DelayPeakDetector::DelayPeakDetector(const IClock& clock) : clock_(clock) {}

// The hold records and the packet length survive this; the retransmission setting does not.
void DelayPeakDetector::Reset() {
  peakCount_ = 0;
  peakFound_ = false;
  counterMs_ = -1;
  arqTermMs_ = 0;
  arq_ = false;
}

void DelayPeakDetector::SetPacketMs(int ms) {
  if (ms < 1) return;
  packetMs_ = ms;
  packetMsSet_ = true;
  // Whole frames: a length of 20 ms gives a threshold of 3.
  threshold_ = kPeakThresholdMs / ms;
}

void DelayPeakDetector::SetArq(bool on, int termMs) {
  arq_ = on;
  arqTermMs_ = on ? std::max(termMs, 0) : 0;
}

int DelayPeakDetector::LargestPeak() const {
  int largest = -1;
  for (int i = 0; i < peakCount_; ++i) largest = std::max(largest, peaks_[i].height);
  if (packetMsSet_ && arqTermMs_ > 0) largest = std::max(largest, arqTermMs_ / packetMs_);
  return largest;
}

int DelayPeakDetector::LongestPeakPeriod() const {
  int longest = -1;
  for (int i = 0; i < peakCount_; ++i) longest = std::max(longest, peaks_[i].periodMs);
  return longest;
}

bool DelayPeakDetector::OnArrival(int iat, int target) {
  const int term = (arq_ && packetMsSet_) ? arqTermMs_ / packetMs_ : 0;
  auto above = [&](int value) { return value > target + threshold_ || value > 2 * target; };
  if (above(iat) || (term > 0 && above(term))) {
    // -1 means no peak yet and also stops AdvanceCounter, so the first peak is stored with period
    // 0.
    if (counterMs_ == -1) counterMs_ = 0;
    if (counterMs_ <= kMaxPeakPeriodMs) {
      const uint64_t now = clock_.NowMs();
      const int height = arq_ ? std::max(iat, term) : iat;
      if (peakCount_ == kMaxPeaks) {
        std::move(peaks_.begin() + 1, peaks_.end(), peaks_.begin());
        --peakCount_;
      }
      peaks_[peakCount_++] = {counterMs_, height, now};
      // Peaks older than twice this one's delay no longer count.
      const uint64_t keepMs = 2ull * static_cast<uint64_t>(height) * packetMs_;
      // A height of 5 frames of 20 ms keeps peaks of the last 200 ms; the new one has age 0 and
      // stays.
      int kept = 0;
      for (int i = 0; i < peakCount_; ++i) {
        if (now - peaks_[i].tick <= keepMs) peaks_[kept++] = peaks_[i];
      }
      peakCount_ = kept;
      Hold& smaller = holds_[1].level < holds_[0].level ? holds_[1] : holds_[0];
      if (height > smaller.level) smaller = {1, height, height * packetMs_, now};
      counterMs_ = 0;
    } else if (counterMs_ > kResetPeriodMs) {
      Reset();
    } else {
      // A gap above 5 s, up to 10 s, is too long for a period: this peak is not stored, but the
      // next one is timed from it.
      counterMs_ = 0;
    }
  }
  peakFound_ = peakCount_ >= 2 && counterMs_ <= 2 * LongestPeakPeriod();
  return peakFound_;
}

void DelayPeakDetector::AdvanceCounter(int ms) {
  if (counterMs_ >= 0) counterMs_ = std::min(counterMs_ + ms, 1 << 30);
}

int DelayPeakDetector::HoldDuration(int levelMs, int count) {
  // Each decay takes 60 ms off levelMs and the count term adds it back, so the factor alone
  // lengthens the wait: a level of 200 ms is held for 800, then 1600, then 3200 ms.
  const int64_t factor = int64_t{1} << (1 + std::min(count, 4));
  return static_cast<int>(
      std::min<int64_t>(factor * (levelMs + kHoldStepMs * (count - 1)), kMaxHoldMs));
}

int DelayPeakDetector::HeldPeakLevel() {
  // One record alone holds nothing up. Below, an expired record takes at most one step per call,
  // however late the call is.
  if (holds_[0].level <= 0 || holds_[1].level <= 0) return 0;
  const uint64_t now = clock_.NowMs();
  int level = 0;
  for (Hold& h : holds_) {
    if (h.level > 0 &&
        now - h.tick > static_cast<uint64_t>(HoldDuration(h.levelMs, h.decayCount))) {
      if (h.levelMs < kHoldFloorMs) {
        h = Hold{};
      } else {
        h.levelMs -= kHoldStepMs;
        h.level = h.levelMs / packetMs_;
        ++h.decayCount;
        h.tick = now;
      }
    }
    level = std::max(level, h.level);
  }
  return level * 256;
}

}  // namespace KeldJBM
