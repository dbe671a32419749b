// Measures, for one receive stream, how many audio packets of each window of about 1500 ms
// were lost, how the losses cluster and how irregularly packets arrive, from their 16-bit
// sequence numbers and timestamps. At the end of each window it fills a receiver report; it
// also tells where the current window lies. All sequence comparisons are taken relative to the
// window start, so the windows run on across 65535 -> 0.
// Not thread-safe: the FEC receive node calls it from the network-source thread.
#pragma once

#include <array>
#include <cstdint>

#include "audio/packet/fec/group_receiver.h"

// The receiver report: 50 words, zero unless named.
struct ReceiverReport {
  static constexpr int kWords = 50;
  static constexpr int kSenderLow = 1;
  static constexpr int kSenderHigh = 2;
  static constexpr int kMaxDeviationMs = 3;
  static constexpr int kWindowMs = 5;
  static constexpr int kCumulativeLoss = 6;
  static constexpr int kLossRate = 7;
  static constexpr int kBurst = 8;
  static constexpr int kFecSuccessRate = 9;
  static constexpr int kFecParityUse = 10;
  static constexpr int kFecSourceLoss = 11;
  static constexpr int kFecBroken = 14;
  static constexpr int kFecGroups = 15;
  std::array<uint32_t, kWords> words{};
};

class ILossReportSink {
 public:
  // The window [first, end) of `duration100ns` packets now being measured.
  virtual void OnLossWindow(uint16_t first, uint16_t end, int64_t duration100ns) = 0;
  virtual void OnReceiverReport(const ReceiverReport& report) = 0;

 protected:
  ~ILossReportSink() = default;
};

// One accepted audio packet as the loss window sees it.
struct LossPacket {
  uint16_t sequence;
  int64_t timestamp100ns;  // the header timestamp converted at the stream's rate
  int64_t arrival100ns;
  bool hasUserWords;
  uint32_t userLow;
  uint32_t userHigh;
  uint32_t headerId;
};

class ReceiveLossReport {
 public:
  static constexpr int kWindowLengthMs = 1500;
  static constexpr int64_t kMinDuration100ns = 200000;  // 20 ms
  // A timestamp step longer than this is a pause in talk, not a packet duration.
  static constexpr int64_t kMaxDuration100ns = 1200000;  // 120 ms
  static constexpr int kMaxWindow = kWindowLengthMs / 20;
  static constexpr uint32_t kHighLoss = 7000;
  static constexpr int kHighLossWindows = 3;
  static constexpr uint32_t kMaxTransitDeviationMs = 2000;

  ReceiveLossReport(ILossReportSink& sink, const FecStatistics& fec);

  void OnPacket(const LossPacket& packet);
  // The next packet restarts the window at its sequence number (end of stream, reset).
  void RequestRestart() { restartPending_ = true; }
  const ReceiverReport& report() const { return report_; }
  int window_size() const { return k_; }

 private:
  void Restart(uint16_t s);
  void MoveOn();
  void MakeReport(const LossPacket& packet);
  void SetDuration(int64_t duration);

  ILossReportSink& sink_;
  const FecStatistics& fec_;
  ReceiverReport report_;
  uint16_t start_ = 0;
  int k_ = kMaxWindow;
  int64_t duration_ = kMinDuration100ns;
  int counted_ = 0;
  int received_ = 0;
  int receivedNext_ = 0;
  std::array<uint8_t, kMaxWindow> marks_{};
  std::array<uint8_t, kMaxWindow> nextMarks_{};
  bool haveLast_ = false;
  uint16_t lastSequence_ = 0;
  int64_t lastTimestamp_ = 0;
  uint16_t nextNotice_ = 0;
  uint32_t oldLoss_ = 0;
  bool useOld_ = false;
  int highLossWindows_ = 0;
  uint8_t cumulativeLoss_ = 0;
  bool transitFirst_ = true;
  int64_t lastArrival_ = 0;
  uint16_t transitSequence_ = 0;
  uint32_t lastDeviation_ = 0;
  uint32_t maxDeviation_ = 0;
  bool firstPacket_ = true;
  bool restartPending_ = false;
};
