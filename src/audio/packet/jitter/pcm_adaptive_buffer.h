// Holds the decoded PCM of one received stream between the decoder and the playout pull: a
// ring of 16 frames; each pull takes whole frames, shortens or lengthens them by time-scale
// modification according to the filtered buffer level against the delay manager's target,
// and hands out exactly one frame, concealing what is missing. Once per pull it also feeds the
// delay estimation, sets the minimum delay the network needs (FEC group, retransmission) and
// every 4 s reports the stream's jitter statistics to its owner.
// Memory is taken at Init; pulls allocate nothing. Not thread-safe: the owning jitter node
// calls it under its own lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "audio/packet/jitter/delay_manager.h"
#include "audio/packet/jitter/delay_peak_detector.h"
#include "audio/packet/jitter/loss_concealment.h"
#include "audio/packet/jitter/time_scale.h"
#include "platform/os/clock.h"

// What the buffer reads of its jitter node on every pull.
struct PcmBufferOwnerState {
  bool arqEnabled = false;
  int minDelayMs = 80;
  int maxDelayMs = 2000;
  int maxArqDelayMs = 0;  // non-zero while retransmission may delay packets
  int arqDelayMs = 0;     // the last measured retransmission delay
  int fecGroup = 1;       // source packets of an FEC group; 1 without FEC
  int fecParity = 0;
  int packetSamples = 0;  // per channel
  int decoderDelayMs = 0;
  uint64_t sender = 0;  // the stream's user id; 0 before its first packet
};

// The 4-second jitter report (rates per 10000).
struct JitterReport {
  int leastMs, targetMs, bufferMs;
  uint32_t accelerationRate, expansionRate, concealmentRate, lossRate;
  // What the stream needs at least, retransmission included: the sender's target jitter.
  int targetJitterMs;
};

// How playout bent the audio since the values were last taken: the scales of accelerated and
// decelerated frames summed (and their current runs), and the concealed 10 ms pieces.
struct SpeechBreakValues {
  float accelerationSum = 0;
  float decelerationSum = 0;
  float accelerationRun = 0;
  float decelerationRun = 0;
  int32_t concealedPieces = 0;
  int32_t piecesInRow = 0;
  int32_t runsOfFive = 0;
};

class IPcmBufferOwner {
 public:
  virtual PcmBufferOwnerState BufferOwnerState() = 0;
  virtual void OnJitterReport(const JitterReport& report) = 0;
  // The delay the buffer now adds (decoder delay and filtered level), in ms.
  virtual void OnPlayoutDelayMs(int ms) = 0;

 protected:
  ~IPcmBufferOwner() = default;
};

class CJbmPcmAdaptiveBuffer {
 public:
  static constexpr int kSlots = 16;
  static constexpr int kStartUpPulls = 25;
  static constexpr int kReportPeriodMs = 4000;
  static constexpr int kHistoryEntries = 10;
  static constexpr int kMaxConcealedPulls = 5;

  explicit CJbmPcmAdaptiveBuffer(const IClock& clock);

  int Init(int frameBytes, IPcmBufferOwner* owner);
  void SetFormat(int channels, int rate, int frameMs);
  void Release();
  void SetInitialLevel(int ms);
  // The full count, or -1.
  int PutDataToBufferFix(std::span<const uint8_t> pcm, bool concealed, uint64_t captureTs);
  // 0 for buffered audio, 1 for a (partly) concealed frame, -1 for a wrong size or no set-up.
  int GetDataFromBuffer(std::span<uint8_t> out, uint64_t* captureTs);
  int UpdateBufferFilter(int queuedSamples);
  void ResetFrames();
  void ResetFilter();

  int BufferedSamples() const;
  // Bytes decoded and stretched but not yet handed out.
  int stretch_bytes() const { return stretchBytes_ - stretchRead_; }
  // The jitter node's share of the playout statistics: samples of packets never played
  // (lost) or thrown away (late, duplicate, overflowing).
  void CountLostSamples(uint32_t samples) { stats_.lost += samples; }
  void CountDiscardedSamples(uint32_t samples) { stats_.discarded += samples; }
  // A packet the jitter node took in; the 4-second report gives the count.
  void CountReceivedPacket() { ++receivedPackets_; }
  // The speech-break values; taking them clears the sums and the counts.
  SpeechBreakValues TakeSpeechBreakValues();
  KeldJBM::DelayManager* delay_manager() { return delays_.get(); }
  const KeldJBM::StatisticsCalculator& statistics() const { return stats_; }
  int filtered_level() const { return filter_.filtered_level(); }
  int full_count() const { return full_; }

 private:
  enum class Action { kNormal, kAccelerate, kDecelerate };
  struct Slot {
    uint16_t filled = 0;
    bool full = false;
    bool concealed = false;
    uint64_t captureTs = 0;
  };

  Action CheckBufferLevel(bool previousConcealed, int fullAtStart);
  void ProcessFrame(int fullAtStart, uint64_t* captureTs);
  void Conceal(std::span<uint8_t> out);
  void ConcealPiece(int16_t* out);
  void CountConcealedPieces(int pieces, int inRow);
  // Joins played audio into the concealment history; a mono frame is replaced by the join's
  // output in place.
  void PlayedToHistory(uint8_t* bytes, int samples);
  void SetMinimumDelay(const PcmBufferOwnerState& owner);
  void HoldArqPeak(const PcmBufferOwnerState& owner);
  void Report(const PcmBufferOwnerState& owner, int level);
  int FrameSamples() const { return frameMs_ * rate_ / 1000; }
  uint8_t* FrameBytes(int slot) {
    return reinterpret_cast<uint8_t*>(frames_.get() + static_cast<size_t>(slot) * (slotSize_ / 2));
  }
  uint8_t* StretchBytes() { return reinterpret_cast<uint8_t*>(stretch_.get()); }

  const IClock& clock_;
  IPcmBufferOwner* owner_ = nullptr;
  bool setUp_ = false;
  int slotSize_ = 0;
  // Sixteen frames of samples; the byte counts below are into these arrays.
  std::unique_ptr<int16_t[]> frames_;
  std::array<Slot, kSlots> slots_{};
  int read_ = 0;
  int write_ = 0;
  int full_ = 0;
  int channels_ = 1;
  int rate_ = 8000;
  int frameMs_ = 20;
  std::unique_ptr<int16_t[]> stretch_;
  int stretchBytes_ = 0;
  int stretchRead_ = 0;
  int stretchedSamples_ = 0;
  bool previousConcealed_ = false;
  int startUp_ = kStartUpPulls;
  int concealedPulls_ = 0;
  uint64_t lastReport_ = 0;
  bool reported_ = false;
  int receivedPackets_ = 0;
  std::array<std::array<int, 2>, kHistoryEntries> history_{};
  int estimationMs_ = 0;
  int targetMs_ = 0;
  int maxJitterMs_ = 0;
  int minTargetMs_ = 0;
  uint64_t lastArqLog_ = 0;
  KeldJBM::StatisticsCalculator stats_;
  int timeScalePercent_ = 100;
  SpeechBreakValues breaks_;
  std::unique_ptr<KeldJBM::DelayPeakDetector> peaks_;
  std::unique_ptr<KeldJBM::DelayManager> delays_;
  KeldJBM::BufferLevelFilter filter_;
  std::unique_ptr<time_scale_state_t> timeScale_;
  std::unique_ptr<PlcState> concealment_;
};
