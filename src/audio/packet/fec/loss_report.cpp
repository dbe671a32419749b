/*
 * Tracks received sequence numbers in two adjacent windows of k_ packets, the current one from
 * start_ and the one after it, and turns the current one into a receiver report once late packets
 * have had time to arrive. OnPacket drives it: it adapts the packet duration, restarts or
 * announces windows, closes the current one when due, then marks the packet and measures its
 * transit. MakeReport shifts the marks and MoveOn shifts start_, so they belong together, in that
 * order.
 */
#include "audio/packet/fec/loss_report.h"

#include <algorithm>
#include <cstdlib>

#include "audio/graph/log.h"

namespace {
constexpr int64_t k100nsPerMs = 10000;
constexpr uint32_t kRateScale = 10000;
constexpr uint32_t kNoBurst = 100;
}  // namespace

ReceiveLossReport::ReceiveLossReport(ILossReportSink& sink, const FecStatistics& fec)
    : sink_(sink), fec_(fec) {}

// Sizes the window in packets: 20 ms packets give 1500 / 20 = 75, 60 ms packets give 25. The upper
// bound keeps k_ within the mark arrays. A duration below 1 ms would divide by zero; OnPacket
// raises shorter steps to 20 ms first.
void ReceiveLossReport::SetDuration(int64_t duration) {
  duration_ = duration;
  k_ = static_cast<int>(
      std::clamp<int64_t>(kWindowLengthMs / (duration / k100nsPerMs), 2, kMaxWindow));
}

void ReceiveLossReport::Restart(uint16_t s) {
  start_ = s;
  SetDuration(kMinDuration100ns);
  counted_ = received_ = receivedNext_ = 0;
  marks_.fill(0);
  nextMarks_.fill(0);
  transitFirst_ = true;
  lastArrival_ = 0;
  transitSequence_ = 0;
  lastDeviation_ = maxDeviation_ = 0;
  nextNotice_ = static_cast<uint16_t>(start_ + k_);
  report_.words[ReceiverReport::kMaxDeviationMs] = 0;
  report_.words[ReceiverReport::kWindowMs] = 0;
  report_.words[ReceiverReport::kLossRate] = 0;
  report_.words[ReceiverReport::kBurst] = kNoBurst;
  highLossWindows_ = 0;
}

void ReceiveLossReport::MoveOn() {
  start_ = static_cast<uint16_t>(start_ + k_);
  sink_.OnLossWindow(start_, static_cast<uint16_t>(start_ + k_), duration_);
}

void ReceiveLossReport::OnPacket(const LossPacket& packet) {
  const uint16_t s = packet.sequence;
  if (haveLast_ && s == static_cast<uint16_t>(lastSequence_ + 1)) {
    const int64_t step = packet.timestamp100ns - lastTimestamp_;
    const int64_t duration = std::max(step, kMinDuration100ns);
    if (duration != duration_ && duration <= kMaxDuration100ns) {
      // The window restarts at its current end with the new packet duration.
      start_ = static_cast<uint16_t>(start_ + k_);
      // k_ changes only after start_ has advanced by the old size; the other way round, start_
      // would miss the end of the old window.
      SetDuration(duration);
      marks_ = nextMarks_;
      nextMarks_.fill(0);
      received_ = receivedNext_;
      receivedNext_ = 0;
      counted_ = 0;
      useOld_ = true;
    }
  }
  lastSequence_ = s;
  lastTimestamp_ = packet.timestamp100ns;
  haveLast_ = true;
  if (firstPacket_ || restartPending_) {
    Restart(s);
    firstPacket_ = restartPending_ = false;
  }

  const int windowMs = static_cast<int>(duration_ / k100nsPerMs);
  // Unsigned 16-bit distance: below 0x8000 means that s is at or past nextNotice_, even across the
  // wrap.
  if (static_cast<uint16_t>(s - nextNotice_) < 0x8000) {
    const uint16_t end = static_cast<uint16_t>(nextNotice_ + kWindowLengthMs / windowMs);
    sink_.OnLossWindow(nextNotice_, end, duration_);
    nextNotice_ = end;
  }

  const uint16_t position = static_cast<uint16_t>(s - start_);
  const bool ahead = position < 0x8000;
  // The window stays open for half a window more, so that reordered packets still count: with k_ =
  // 75 it closes at position 75 + 37 = 112.
  if (ahead && (position >= k_ + k_ / 2 || receivedNext_ >= k_)) {
    MakeReport(packet);
    const uint32_t loss = report_.words[ReceiverReport::kLossRate];
    highLossWindows_ = loss >= kHighLoss ? highLossWindows_ + 1 : 0;
    if (highLossWindows_ >= kHighLossWindows) Restart(s);
    sink_.OnReceiverReport(report_);
    MoveOn();
  }

  // The position is taken again because closing a window moves start_. A packet from before the
  // window wraps to a large value and marks nothing.
  const uint16_t at = static_cast<uint16_t>(s - start_);
  ++counted_;
  if (at < k_) {
    // Duplicates find their mark set, so received_ counts distinct sequence numbers.
    if (!marks_[at]) ++received_;
    marks_[at] = 1;
  } else if (at < 2 * k_) {
    if (!nextMarks_[at - k_]) ++receivedNext_;
    nextMarks_[at - k_] = 1;
  }

  // Transit: how far the arrival strays from the sending rhythm.
  const int gap = transitFirst_ ? 0 : static_cast<int16_t>(s - transitSequence_);
  const int64_t deviation100ns = std::llabs(packet.arrival100ns - lastArrival_ - duration_ * gap);
  const int64_t deviationMs = transitFirst_ ? 0 : deviation100ns / k100nsPerMs;
  transitFirst_ = false;
  lastArrival_ = packet.arrival100ns;
  transitSequence_ = s;
  if (deviationMs <= kMaxTransitDeviationMs) {
    lastDeviation_ = static_cast<uint32_t>(deviationMs);
    maxDeviation_ = std::max(maxDeviation_, lastDeviation_);
  } else {
    lastDeviation_ = 0;
  }
}

void ReceiveLossReport::MakeReport(const LossPacket& packet) {
  if (k_ < 2) return;
  auto& w = report_.words;
  w[ReceiverReport::kSenderLow] = packet.hasUserWords ? packet.userLow : (packet.headerId & 0xFFFF);
  w[ReceiverReport::kSenderHigh] = packet.hasUserWords ? packet.userHigh : 0;
  if (counted_ == 0) {
    w[ReceiverReport::kLossRate] = 0;
  } else if (k_ >= received_) {
    if (useOld_) {
      uint32_t loss = oldLoss_;
      KELD_LOG(kKeldInfo, "[INFO][CFECDec] Use old loss Rate %d.\n", static_cast<int>(loss));
      // The group store's estimate is in the same 1/10000 as the loss rate.
      if (loss == 0 && fec_.sourceLossEstimate > 0) {
        loss = fec_.sourceLossEstimate;
        KELD_LOG(kKeldInfo, "[INFO][CFECDec] Use RS calculated loss Rate %d.\n",
                 static_cast<int>(loss));
      }
      w[ReceiverReport::kLossRate] = loss;
    } else {
      // Loss in 1/10000: 72 of 75 received gives 3 * 10000 / 75 = 400, which is 4 %.
      w[ReceiverReport::kLossRate] =
          static_cast<uint32_t>(k_ - received_) * kRateScale / static_cast<uint32_t>(k_);
      oldLoss_ = w[ReceiverReport::kLossRate];
    }
  }
  useOld_ = false;
  const uint32_t loss = w[ReceiverReport::kLossRate];
  cumulativeLoss_ = static_cast<uint8_t>(cumulativeLoss_ + loss / 4);
  w[ReceiverReport::kCumulativeLoss] = cumulativeLoss_;

  const int lost = std::max(k_ - received_, 0);
  int runs = 0;
  // A run of losses counts where a received packet ends it inside the window. Six losses in two
  // runs give a burst of 300, a mean length of 3 in hundredths.
  for (int i = 0; i + 1 < k_; ++i) {
    if (!marks_[i] && marks_[i + 1]) ++runs;
  }
  uint32_t burst = kNoBurst;
  if (runs > 0 && lost > runs) burst = static_cast<uint32_t>(lost) * 100 / runs;
  w[ReceiverReport::kBurst] = std::max(burst, kNoBurst);

  marks_ = nextMarks_;
  nextMarks_.fill(0);
  w[ReceiverReport::kMaxDeviationMs] = maxDeviation_;
  // The new window's maximum starts from the deviation of the latest measured packet.
  maxDeviation_ = lastDeviation_;
  w[ReceiverReport::kWindowMs] = static_cast<uint32_t>(duration_ / k100nsPerMs * k_);
  counted_ = received_ = receivedNext_;
  receivedNext_ = 0;
  lastDeviation_ = 0;
  w[ReceiverReport::kFecSuccessRate] = fec_.groupSuccessRate;
  w[ReceiverReport::kFecParityUse] = fec_.parityUseRate;
  w[ReceiverReport::kFecSourceLoss] = fec_.sourceLossEstimate;
  w[ReceiverReport::kFecBroken] = fec_.brokenGroups;
  w[ReceiverReport::kFecGroups] = fec_.groupsSeen;
}
