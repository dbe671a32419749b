/*
 * Turns acknowledgements and resend requests into a loss rate by keeping one entry per sequence
 * number, at offset sequence - base_, up to highest_. RecvPkg and RequestResend fill the entries
 * through Place, which grows or restarts the window; GetBeforeARQLossRate runs UpdateStat, which
 * first drops old entries and then counts the rest. Entries beyond highest_ are kept blank,
 * because a blank entry means "not acknowledged". The private helpers expect lock_ to be held by
 * their caller.
 */
#include "net/udt/send/pkg_stat.h"

#include <algorithm>

#include "net/udt/inside_param.h"
#include "net/udt/udt_log.h"

namespace {
constexpr char kUdtLogTag[] = "CZUNPkgStat";
constexpr char kUdtLogSource[] = "ZUNPkgStat";

constexpr uint32_t kMaxRate = 10000;

// Sequence and tick order modulo 2^32.
bool Before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

struct MinLrStep {
  uint32_t above;  // smoothed rate above MinLR by more than this ...
  uint32_t rise;   // ... raises MinLR by this
};
constexpr MinLrStep kMinLrSteps[] = {{3000, 400}, {2000, 300}, {1000, 150}, {500, 50}, {300, 5}};
}  // namespace

CZUNPkgStat::CZUNPkgStat(CUDTInsideParam& registry, UdtClock clock)
    : registry_(registry), clock_(clock) {
  VLockGuard hold(lock_);
  entries_.assign(kBlockEntries, Entry{});
}

void CZUNPkgStat::ZeroAll() { std::fill(entries_.begin(), entries_.end(), Entry{}); }

// Unsigned subtraction keeps offsets right when sequences wrap. A sequence too far ahead restarts
// the window at itself: with highest_ 1000 and one block, offset 1500 is accepted and adds a
// block, while 1501 resets everything.
bool CZUNPkgStat::Place(uint32_t s, uint32_t* offset) {
  uint32_t d = s - base_;
  if (d >= 0x80000001u) return false;  // before the window
  if (!(d <= highest_ + kMaxAheadOfHighest && d < (blocks_ + 1) * kBlockEntries)) {
    ZeroAll();
    UDT_LOG(2, "Reset PkgSeq(%u), Delta(%u), Base(%u), Last(%u)", s, d, base_, highest_);
    base_ = s;
    d = 0;
    highest_ = 0;
  }
  // One block is always enough, since the check above limits the offset to less than one block
  // beyond the present size.
  if (d >= blocks_ * kBlockEntries) {
    ++blocks_;
    entries_.resize(size_t{blocks_} * kBlockEntries, Entry{});
  }
  *offset = d;
  return true;
}

void CZUNPkgStat::RecvPkg(uint32_t s, uint32_t tick) {
  UDT_LOG(4, "RecvPkg Seq[%u],SendTick[%u]", s, tick);
  VLockGuard hold(lock_);
  if (entries_.empty()) return;
  if (base_ == kUnset || base_ == 0) {
    base_ = s;
    ZeroAll();
  }
  uint32_t d = 0;
  if (!Place(s, &d)) return;
  Entry& e = entries_[d];
  const uint32_t now = Now();
  if (d > highest_) {
    e.send_tick = tick;
    e.acked = 1;
    // Each ACK that advances the window takes 1 off the reordering allowance, so it fades slowly
    // once packets arrive in order again.
    if (disorder_tick_ != 0) {
      --disorder_tick_;
      if (disorder_tick_ == 1) UDT_LOG(2, "DisorderTick reduce to zero");
    }
    highest_ = d;
    last_send_tick_ = tick;
    has_last_send_tick_ = true;
    last_recv_time_ = now;
    has_last_recv_time_ = true;
    return;
  }
  if (e.acked) {
    e.duplicate = 1;
  } else {
    e.send_tick = tick;
    e.acked = 1;
  }
  // The packet that opens the window also lands here, with offset 0 equal to highest_, and must
  // not be marked late.
  if (d == 0 && d == highest_) return;
  e.late = 1;
  // The delay of a resent packet reflects the repair rather than reordering, so it must not widen
  // the allowance.
  if (e.resends != 0) return;
  const uint32_t newest_tick = entries_[highest_].send_tick;
  // Both differences must be non-negative or the unsigned sum would wrap. If the newest ACK came
  // at 1000 for tick 500 and this one comes at 1030 for tick 480, the delay is 30 + 20 = 50.
  if (has_last_recv_time_ && !Before(now, last_recv_time_) && !Before(newest_tick, tick)) {
    const uint32_t delay = (now - last_recv_time_) + (newest_tick - tick);
    if (delay > disorder_tick_) {
      disorder_tick_ = delay;
      UDT_LOG(2, "DisorderTick is %u, SendTick:%u, LastSendTick:%u, RecvTick[%u], LastRecvTick[%u]",
              delay, tick, newest_tick, now, last_recv_time_);
    }
  }
}

void CZUNPkgStat::RequestResend(uint32_t s) {
  VLockGuard hold(lock_);
  if (base_ == kUnset || entries_.empty()) return;
  uint32_t d = s - base_;
  if (d <= highest_) {
    // The counter is one byte and stops at 255 instead of wrapping to 0, which would make the
    // packet look never resent.
    if (entries_[d].resends < 0xFF) ++entries_[d].resends;
    return;
  }
  if (!Place(s, &d)) return;
  if (entries_[d].resends < 0xFF) ++entries_[d].resends;
  // The resent packet becomes the highest without an ACK, so it can count as lost until one
  // arrives.
  highest_ = d;
}

void CZUNPkgStat::SetLastRemoved(uint32_t sequence) {
  VLockGuard hold(lock_);
  last_removed_ = sequence;
  has_last_removed_ = true;
}

void CZUNPkgStat::RemoveOldData(uint32_t disorder) {
  // Once a send tick has been recorded, age is measured from it and not from the clock, so a
  // silent period does not expire entries. With tick 10000 and disorder 50 the cutoff is 7950.
  const uint32_t cutoff = ReferenceNow() - disorder - kKeepMs;
  uint32_t dropped = 0;
  // Unacknowledged entries at the front go whatever their age; the scan stops at the first
  // acknowledged one that is recent enough.
  while (dropped <= highest_ &&
         (!entries_[dropped].acked || Before(entries_[dropped].send_tick, cutoff))) {
    ++dropped;
  }
  if (dropped > highest_) {
    std::fill(entries_.begin(), entries_.begin() + highest_ + 1, Entry{});
    base_ += highest_ + 1;
    highest_ = 0;
    return;
  }
  if (dropped == 0) return;
  const uint32_t old_base = base_;
  std::move(entries_.begin() + dropped, entries_.end(), entries_.begin());
  // The freed tail must be blanked, or later sequences would inherit old ACK marks.
  std::fill(entries_.end() - dropped, entries_.end(), Entry{});
  base_ += dropped;
  highest_ -= dropped;
  UDT_LOG(3, "RemoveOldData BaseSeq:%u,i:%d,CalcTick:%u", old_base, dropped, kKeepMs);
}

void CZUNPkgStat::UpdateStat() {
  VLockGuard hold(lock_);
  results_ = {};
  if (base_ == kUnset || entries_.empty()) return;
  RemoveOldData(disorder_tick_);
  UDT_LOG(4, "BaseSeq[%u] LastSeq[%u]", base_, highest_);
  const uint32_t newest_counted = ReferenceNow() - disorder_tick_;
  results_.total = highest_ + 1;
  for (uint32_t i = 0; i <= highest_; ++i) {
    const Entry& e = entries_[i];
    // The first acknowledged packet inside the allowance ends the count: stopping at i = 7 gives a
    // total of 8, and gaps after it are not yet called lost.
    if (e.acked && Before(newest_counted, e.send_tick)) {
      results_.total = i + 1;
      break;
    }
    if (e.acked) {
      results_.duplicates += e.duplicate;
      results_.late += e.late;
    } else {
      ++results_.lost;
    }
    results_.resends += e.resends;
  }
  // With base 100, highest_ 9 and last_removed_ 112, three more packets are added to both counts
  // and the base becomes 113, which keeps them from being counted again.
  if (has_last_removed_ && Before(base_ + highest_, last_removed_)) {
    // The sender gave up packets beyond the window: they count as lost.
    std::fill(entries_.begin(), entries_.begin() + highest_ + 1, Entry{});
    const uint32_t beyond = last_removed_ - highest_ - base_;
    results_.total += beyond;
    results_.lost += beyond;
    base_ = last_removed_ + 1;
    highest_ = 0;
    UDT_LOG(2, "Remove data is working, TotalPkg:%u, LostPkg:%u", results_.total, results_.lost);
  }
}

uint32_t CZUNPkgStat::GetBeforeARQLossRate(UdtLossRates& rates, uint32_t running_since) {
  UpdateStat();
  const Results r = results();
  uint32_t rate = 0;
  uint32_t sent = 0;
  uint32_t real = 0;
  uint32_t resend = 0;
  if (r.total > 0) {
    // With total 95, lost 3 and resends 5 this is 8 * 10000 / 100 = 800, or 8%.
    rate = static_cast<uint32_t>(std::min<uint64_t>(
        (uint64_t{r.lost} + r.resends) * kMaxRate / (uint64_t{r.resends} + r.total), kMaxRate));
    if (rate != 0) {
      UDT_LOG(3, "LastSeq[%u],Total[%u],Lost[%u],Resend[%u],LostRate[%u]", highest(), r.total,
              r.lost, r.resends, rate);
    }
    sent = r.total + r.resends;
    real = r.total - r.lost;
    resend = r.resends;
  }
  const uint32_t now = Now();
  if (!Before(now, running_since) && now - running_since < kStartUpMs) {
    rates.smoothed = rate;
    rates.min_lr = rate;
  } else {
    // A smoothed rate of 400 and a new rate of 800 give 300 + 200 = 500.
    rates.smoothed = rates.smoothed * 3 / 4 + rate / 4;
    bool raised = false;
    // Steps run from largest to smallest and only the first match applies: 1200 above min_lr
    // raises it by 150. A fall below min_lr is followed at once.
    for (const MinLrStep& step : kMinLrSteps) {
      if (rates.smoothed > rates.min_lr + step.above) {
        rates.min_lr += step.rise;
        raised = true;
        break;
      }
    }
    if (!raised && rates.smoothed < rates.min_lr) rates.min_lr = rates.smoothed;
  }
  if (rate != 0) registry_.SetLossSeen();
  // The callback gets the unsmoothed rate and runs after UpdateStat has released lock_.
  if (IUDTParamCallback* callback = registry_.callback()) {
    callback->OnSetLostRateBeforeArq(rate, sent, real, resend);
  }
  return rates.smoothed;
}

CZUNPkgStat::Results CZUNPkgStat::results() {
  VLockGuard hold(lock_);
  return results_;
}

uint32_t CZUNPkgStat::base() {
  VLockGuard hold(lock_);
  return base_;
}

uint32_t CZUNPkgStat::highest() {
  VLockGuard hold(lock_);
  return highest_;
}

uint32_t CZUNPkgStat::disorder_tick() {
  VLockGuard hold(lock_);
  return disorder_tick_;
}
