/*
 * Turns copied receipts into loss and bit rate figures and sorts request counts into shares. Loss
 * is worked out by replaying the receipts through a sequence tracker, while the bit rate comes
 * from a sliding window that remembers which milliseconds it has counted. Both run once for all
 * receipts and once for the unrequested ones, each side with its own state, so the before and
 * after figures stay independent.
 */
#include "audio/packet/arq/arq_statistics.h"

#include <cmath>
#include <cstdlib>

#include "audio/graph/log.h"

namespace KeldARQ {

namespace {

constexpr uint32_t kLateWindow = 256;
constexpr int64_t kMaxTransitDelta = 5000;
constexpr uint32_t kBucketLimit = 1u << 30;
constexpr uint32_t kRateScale = 10000;

int BucketOf(uint32_t requests) {
  if (requests <= 1) return 0;
  if (requests == 2) return 1;
  if (requests == 3) return 2;
  if (requests <= 8) return 3;
  return 4;
}

}  // namespace

void ArqSequenceTracker::Add(uint32_t sequence, uint64_t arrivalMs, uint64_t nowMs) {
  const uint16_t s = static_cast<uint16_t>(sequence);
  if (!started_) {
    started_ = true;
    first_ = highest_ = s;
    received_ = 1;
    previousTick_ = nowMs;
    previousTime_ = arrivalMs;
    return;
  }
  // The 16-bit difference keeps this right across the wrap: with highest 2, number 65534 is 4
  // behind and counts as late.
  const uint16_t behind = static_cast<uint16_t>(highest_ - s);
  if (behind < kLateWindow) {
    // Not above the highest, within 256 below it (also across the wrap): late or repeated.
    ++late_;
  } else {
    ++received_;
    // A forward step to a smaller number means the sequence wrapped, as from 65534 to 1.
    if (static_cast<int16_t>(s - highest_) > 0 && s < highest_) ++wraps_;
    highest_ = s;
    if (arrivalMs != previousTime_ && received_ >= 2) {
      const int64_t d = static_cast<int64_t>(nowMs - previousTick_) -
                        static_cast<int64_t>(arrivalMs - previousTime_);
      if (std::llabs(d) < kMaxTransitDelta) {
        // jitter16_ is scaled by 16, so this adds |d| minus a sixteenth of the stored value,
        // rounded. From 0, a d of 10 gives 168 / 16 = 10.
        const int64_t moved = (16 * std::llabs(d) - static_cast<int64_t>(jitter16_) + 8) / 16;
        jitter16_ = static_cast<uint32_t>(static_cast<int64_t>(jitter16_) + moved);
      }
    }
  }
  previousTick_ = nowMs;
  previousTime_ = arrivalMs;
}

int64_t ArqSequenceTracker::expected() const {
  if (!started_) return 0;
  // With first 65530, highest 1 and one wrap this is 65536 + 1 - 65530 + 1 = 8, the numbers 65530
  // to 65535 and 0 to 1.
  return static_cast<int64_t>(wraps_) * 65536 + highest_ - first_ + 1;
}

void ArqRateWindow::Advance(uint64_t nowMs) {
  if (!started_) {
    started_ = true;
    oldestMs_ = nowMs >= kSlots - 1 ? nowMs - (kSlots - 1) : 0;
    return;
  }
  const uint64_t target = nowMs >= kSlots - 1 ? nowMs - (kSlots - 1) : 0;
  // total_ equals the sum of the slots, so at 0 every slot is already empty and the start can jump
  // to the target without walking a long gap.
  while (oldestMs_ < target && total_ > 0) {
    total_ -= slots_[oldestIndex_];
    slots_[oldestIndex_] = 0;
    oldestIndex_ = (oldestIndex_ + 1) % kSlots;
    ++oldestMs_;
  }
  if (oldestMs_ < target) oldestMs_ = target;
}

uint32_t ArqRateWindow::Update(std::span<const ArqReceipt> receipts, uint64_t nowMs) {
  Advance(nowMs);
  for (const ArqReceipt& r : receipts) {
    if (r.arrivalMs < oldestMs_ || r.arrivalMs > nowMs || r.arrivalMs < countedUpToMs_) continue;
    // The slots form a ring: with the oldest at index 1000, an arrival 5 ms after it lands in slot
    // 4.
    const uint32_t at = static_cast<uint32_t>((oldestIndex_ + (r.arrivalMs - oldestMs_)) % kSlots);
    slots_[at] += r.length + kOverheadBytes;
    total_ += r.length + kOverheadBytes;
  }
  // The caller may pass the same receipts again; this mark keeps those up to now from being added
  // twice.
  countedUpToMs_ = nowMs + 1;
  // The factor amounts to dividing by 1024: 102400 bytes give 100.
  return static_cast<uint32_t>(std::lround(static_cast<double>(total_) * 0.9765625 / 1000.0));
}

void ArqStatManager::LossOf(LossSide& side, std::span<const ArqReceipt> receipts, uint64_t nowMs,
                            uint32_t* loss) {
  side.tracker.Clear();
  for (const ArqReceipt& r : receipts) {
    if (r.arrivalMs + kLossSettleMs <= nowMs) side.tracker.Add(r.sequence, r.arrivalMs, nowMs);
  }
  if (!side.timerSet) {
    side.timerSet = true;
    side.timerMs = nowMs;
  }
  // The first call only starts the timer, so the caller's figure stays as it was until a full
  // period has passed.
  if (nowMs - side.timerMs < kLossPeriodMs) return;
  const int64_t expected = side.tracker.expected();
  const int64_t received = side.tracker.received();
  // Repeats count as received and can exceed the expected number; the last figure is then kept.
  // Otherwise 100 expected and 97 received give 3 * 10000 / 100 = 300.
  if (expected > 0 && expected >= received) {
    *loss = static_cast<uint32_t>((expected - received) * kRateScale / expected);
  }
  side.tracker.Clear();
  side.timerMs = nowMs;
}

void ArqStatManager::ArqLossRateCalcProcess(std::span<const ArqReceipt> all,
                                            std::span<const ArqReceipt> unrequested,
                                            uint64_t nowMs) {
  LossOf(lossUnrequested_, unrequested, nowMs, &lossBefore);
  LossOf(lossAll_, all, nowMs, &lossAfter);
}

void ArqStatManager::ArqBitRateCalcProcess(std::span<const ArqReceipt> all,
                                           std::span<const ArqReceipt> unrequested,
                                           uint64_t nowMs) {
  const uint32_t before = rateUnrequested_.Update(unrequested, nowMs);
  const uint32_t after = rateAll_.Update(all, nowMs);
  // One third new, two thirds old, cut to a whole number: 120 after 90 gives 40 + 60 = 100.
  bitRateBefore = static_cast<uint32_t>(before / 3.0 + 2.0 * bitRateBefore / 3.0);
  bitRateAfter = static_cast<uint32_t>(after / 3.0 + 2.0 * bitRateAfter / 3.0);
}

void ArqStatManager::AddRequestCount(uint32_t requests) {
  uint32_t& bucket = buckets[static_cast<size_t>(BucketOf(requests))];
  // All buckets restart together, because clearing just the full one would distort the shares.
  if (++bucket >= kBucketLimit) buckets.fill(0);
}

bool ArqStatManager::CalcArqOkRateDistribution() {
  // Five buckets just below 2^30 can sum past 32 bits, hence the wide sum.
  uint64_t sum = 0;
  for (uint32_t b : buckets) sum += b;
  if (sum == 0) {
    KELD_LOG(kKeldInfo, "[ERROR][ArqStatManager]: Arq ok rate distribute calc error.\n");
    return false;
  }
  for (uint32_t i = 0; i < kBuckets; ++i) {
    // Each share is rounded down, so they may sum to slightly less than 10000: three equal buckets
    // give 3333 each.
    shares[i] = static_cast<uint32_t>(static_cast<uint64_t>(buckets[i]) * kRateScale / sum);
  }
  return true;
}

void ArqStatManager::ClearBuckets() {
  buckets.fill(0);
  shares.fill(0);
}

}  // namespace KeldARQ
