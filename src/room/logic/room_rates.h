// The room logic's traffic counters and histograms: voice sent and received per second, the
// hello round-trip times, the downlink gaps, and how the hello-to-hello rates and losses of a
// room visit spread over fixed buckets. The quality report reads its room part from here when
// the session closes.
//
// Thread-safe: voice is counted on the engine's network-sink thread and the network thread,
// the hello samples on the network thread, the timer tick and the report on the task thread;
// one lock makes each step whole.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/os/clock.h"
#include "platform/os/lock.h"
#include "platform/stats/stat_histogram.h"
#include "services/reports/quality_statistics.h"

class CRateCounter;

class RoomRates {
 public:
  // The round-trip times that the mean takes in: shorter than this.
  static constexpr uint32_t kMaxCountedRttMs = 20000;
  // The histograms' bounds.
  static constexpr std::array<uint32_t, 8> kAudioRateBounds = {0,   10,  30,    50,
                                                               100, 150, 32767, 0xFFFFFFFF};
  static constexpr std::array<uint32_t, 8> kLossBounds = {0, 2, 4, 7, 10, 15, 20, 32767};
  static constexpr std::array<uint32_t, 8> kTotalRateBounds = {0,   100,  150,   250,
                                                               500, 1000, 32767, 0xFFFFFFFF};
  static constexpr std::array<uint32_t, 8> kLossRateBounds = {0,    200,  500,  1000,
                                                              1500, 2000, 3000, 32767};

  explicit RoomRates(const IClock& clock);
  ~RoomRates();

  // An uplink voice packet of `stream_type` with `bytes` of payload.
  void CountSent(int8_t stream_type, uint32_t bytes);
  // A downlink voice frame of a known sender.
  void CountReceived(uint32_t bytes);
  // A downlink gap of `lost` packets in the status window's tracking of known senders.
  void CountGap(uint32_t lost);
  // A gap of `lost` packets in the downlink sequence as a whole, and the hello's figure of
  // them: lost packets per gap, times 100, over the last two seconds.
  void CountHelloGap(uint32_t lost);
  uint32_t HelloLossFigure();
  // Every hello sent starts the hello's count afresh.
  void RestartHelloCount();
  // Every tick of the room logic's timers.
  void OnTimerTick();
  // A hello's outcome: closes the one-second windows and samples the histograms; the reply's
  // uplink loss only when there was a reply.
  void OnHelloOutcome(bool has_reply, uint32_t reply_uplink_loss);
  void CountRtt(uint32_t rtt_ms);

  // The room's part of the quality report: the bucket shares of the eight histograms (those
  // with samples), the mean uplink loss, the mean gap and the mean round-trip time.
  void FillQualityReport(nsvyra::av::QualityStatRecord& report);

  // For tests: a histogram (1 to 8) as it stands, and when the window of the timer-ticked
  // send counter began.
  CStatHistogram histogram(size_t number) const;
  uint32_t timer_window_start_ms() const;

 private:
  enum Counter : size_t {
    kSentType1Tick,  // ticked by every timer tick
    kSentType1,
    kReceived,
    kSentAll,
    kReceivedAll,
    kRtt,
    kGaps,
    kUnfed,  // never fed; read as 0
    kCounterCount,
  };
  // A two-second window, read by the hello.
  std::unique_ptr<CRateCounter> hello_gaps_;
  static uint32_t KbpsOf(const CRateCounter& counter);

  mutable CKYBLock lock_;
  std::array<std::unique_ptr<CRateCounter>, kCounterCount> counters_;
  std::array<CStatHistogram, 8> histograms_;
};
