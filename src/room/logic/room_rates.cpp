/*
 * Counts the room's voice traffic in rate counters and turns it into eight histograms for the
 * quality report. The counting methods add to running windows; OnHelloOutcome closes the ones
 * behind the histograms and samples them, and FillQualityReport writes means and bucket shares. A
 * histogram, its bounds and its report group are tied by index alone, so they must change
 * together. One lock guards the counters and histograms.
 */
#include "room/logic/room_rates.h"

#include <mutex>

#include "platform/stats/rate_counter.h"

namespace {
using nsvyra::av::QualityHistogram;
using nsvyra::av::QualityHistogramId;

// A bucket's share of all samples is counted in these units.
constexpr uint64_t kShareUnits = 255;

// Where each histogram (1 to 8) goes in the report.
constexpr std::array<QualityHistogramId, 8> kReportGroups = {
    QualityHistogramId::kAudioSendBitRate,
    QualityHistogramId::kAudioRecvBitRate,
    QualityHistogramId::kAudioSendLossPackRate,
    QualityHistogramId::kAudioRecvLossPackRate,
    QualityHistogramId::kAudioVideoSendBitRate,
    QualityHistogramId::kAudioVideoRecvBitRate,
    QualityHistogramId::kAudioVideoSendLossPackRate,
    QualityHistogramId::kAudioVideoRecvLossPackRate,
};

uint32_t MeanOf(const CStatHistogram& h) {
  return h.sample_count == 0 ? 0 : h.sum / h.sample_count;
}

// The eight bucket shares of a histogram in 1/255 of its samples, and their sum in `total`.
void WriteShares(const CStatHistogram& from, QualityHistogram& to) {
  uint64_t samples = 0;
  for (size_t i = 0; i < 8; ++i) samples += from.counts[i];
  // Without samples the report's group stays untouched, and the division below never meets a zero.
  if (samples == 0) return;
  std::array<uint32_t, 8> shares{};
  uint32_t sum = 0;
  for (size_t i = 0; i < 8; ++i) {
    // Each share is rounded down, so the total is the sum of what was written and may stay below
    // 255: seven buckets with one sample each give 36 apiece and 252 in all.
    shares[i] = static_cast<uint32_t>(from.counts[i] * kShareUnits / samples);
    sum += shares[i];
  }
  if (sum == 0) return;
  std::copy(shares.begin(), shares.end(), to.counts.begin());
  to.total = sum;
}
}  // namespace

RoomRates::RoomRates(const IClock& clock) {
  for (auto& counter : counters_)
    counter = std::make_unique<CRateCounter>(RateWindow::kOneSecond, clock);
  hello_gaps_ = std::make_unique<CRateCounter>(RateWindow::kTwoSeconds, clock);
  histograms_[0].SetBounds(kAudioRateBounds);
  histograms_[1].SetBounds(kAudioRateBounds);
  histograms_[2].SetBounds(kLossBounds);
  histograms_[3].SetBounds(kLossBounds);
  histograms_[4].SetBounds(kTotalRateBounds);
  histograms_[5].SetBounds(kTotalRateBounds);
  histograms_[6].SetBounds(kLossRateBounds);
  histograms_[7].SetBounds(kLossRateBounds);
}

RoomRates::~RoomRates() = default;

void RoomRates::CountSent(int8_t stream_type, uint32_t bytes) {
  if (stream_type < 1 || stream_type > 7) return;
  ScopedLock hold(lock_);
  auto add = [bytes](CRateCounter& c) {
    c.count_a += bytes;
    c.count_b += 1;
  };
  // Type 1 feeds two counters because they are ticked at different times, one by OnTimerTick and
  // one by OnHelloOutcome. Types 2 to 7 only join the total.
  if (stream_type == 1) {
    add(*counters_[kSentType1Tick]);
    add(*counters_[kSentType1]);
  }
  add(*counters_[kSentAll]);
}

void RoomRates::CountReceived(uint32_t bytes) {
  ScopedLock hold(lock_);
  for (Counter c : {kReceived, kReceivedAll}) {
    counters_[c]->count_a += bytes;
    counters_[c]->count_b += 1;
  }
}

void RoomRates::CountGap(uint32_t lost) {
  ScopedLock hold(lock_);
  counters_[kGaps]->count_a += lost;
  counters_[kGaps]->count_b += 1;
}

void RoomRates::CountHelloGap(uint32_t lost) {
  ScopedLock hold(lock_);
  hello_gaps_->count_a += lost;
  hello_gaps_->count_b += 1;
}

uint32_t RoomRates::HelloLossFigure() {
  ScopedLock hold(lock_);
  return hello_gaps_->GetRate(100);
}

void RoomRates::RestartHelloCount() {
  ScopedLock hold(lock_);
  hello_gaps_->count_a = 0;
  hello_gaps_->count_b = 0;
}

void RoomRates::OnTimerTick() {
  ScopedLock hold(lock_);
  counters_[kSentType1Tick]->Tick1s();
}

uint32_t RoomRates::KbpsOf(const CRateCounter& counter) {
  // Widened first, because eight times the bytes passes 32 bits from 536,870,912 bytes on. A
  // window of 10,000 bytes gives 40.
  return static_cast<uint32_t>(uint64_t{counter.last_a} * 8 / 2000);
}

void RoomRates::OnHelloOutcome(bool has_reply, uint32_t reply_uplink_loss) {
  ScopedLock hold(lock_);
  // The windows are closed before any figure is read from them. The two counters left out are
  // ticked elsewhere: kSentType1Tick by OnTimerTick and kRtt by FillQualityReport.
  for (Counter c : {kSentType1, kReceived, kSentAll, kReceivedAll, kGaps, kUnfed}) {
    counters_[c]->Tick1s();
  }
  const uint32_t gap_rate = counters_[kGaps]->GetRate(1);
  histograms_[0].AddSample(KbpsOf(*counters_[kSentType1]));
  histograms_[1].AddSample(KbpsOf(*counters_[kReceived]));
  // Without a reply no uplink loss is sampled: a 0 would pass for a hello without loss and pull
  // the mean down.
  if (has_reply) histograms_[2].AddSample(reply_uplink_loss);
  histograms_[3].AddSample(gap_rate);
  histograms_[4].AddSample(KbpsOf(*counters_[kSentAll]));
  histograms_[5].AddSample(KbpsOf(*counters_[kReceivedAll]));
  if (has_reply) histograms_[6].AddSample(reply_uplink_loss);
  histograms_[7].AddSample(gap_rate + counters_[kUnfed]->GetRate(1));
}

void RoomRates::CountRtt(uint32_t rtt_ms) {
  if (rtt_ms >= kMaxCountedRttMs) return;
  ScopedLock hold(lock_);
  counters_[kRtt]->count_a += rtt_ms;
  counters_[kRtt]->count_b += 1;
}

void RoomRates::FillQualityReport(nsvyra::av::QualityStatRecord& report) {
  ScopedLock hold(lock_);
  // Nothing else ticks the round-trip counter, so its window is closed here, just before it is
  // read.
  counters_[kRtt]->Tick1s();
  report.audioBasicSum = {MeanOf(histograms_[2]), MeanOf(histograms_[3]),
                          counters_[kRtt]->GetRate(1)};
  for (size_t i = 0; i < histograms_.size(); ++i) {
    WriteShares(histograms_[i], report.histogram(kReportGroups[i]));
  }
}

CStatHistogram RoomRates::histogram(size_t number) const {
  ScopedLock hold(lock_);
  // Numbers start at 1; 0 wraps round and, like 9, makes at() throw std::out_of_range.
  return histograms_.at(number - 1);
}

uint32_t RoomRates::timer_window_start_ms() const {
  ScopedLock hold(lock_);
  return counters_[kSentType1Tick]->window_start_ms;
}
