// The jitter buffer of one receive stream: the packet decoder pushes each received frame in on
// the network source's thread; the render thread pulls one 20 ms frame of PCM at a time. In
// between it orders the frames, decodes them with a decoder of the stream's format, and keeps
// the decoded audio in the PCM adaptive buffer, which stretches or compresses it towards the
// delay the arrival spread needs and conceals losses. It decides when playback may start, when
// the stream restarts, and how much extra delay retransmission and reordering need, and feeds
// the retransmission receiver with what it played.
//
// Two locks: the node lock (both data paths, start, stop, the statistics read) and the decoder
// lock inside it. The topology's settings are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "audio/codec/decoders/decoder_table.h"
#include "audio/graph/parser_context.h"
#include "audio/graph/xform_parser.h"
#include "audio/packet/arq/arq_param.h"
#include "audio/packet/jitter/delay_history.h"
#include "audio/packet/jitter/packet_queue.h"
#include "audio/packet/jitter/pcm_adaptive_buffer.h"
#include "platform/os/clock.h"
#include "platform/os/lock.h"

// The topology's road from a jitter buffer back to the retransmission receiver of its stream.
class IJitterNackDelegate {
 public:
  virtual int32_t ResetNack(uint32_t senderHigh, uint32_t senderLow) = 0;
  virtual int32_t Decoded(uint32_t sequence, uint32_t timestamp, uint32_t senderHigh,
                          uint32_t senderLow) = 0;

 protected:
  ~IJitterNackDelegate() = default;
};

// The statistics of one pass, read and cleared by the topology.
struct SpeechBreakInfo {
  uint64_t breaks = 0;
  uint64_t userId = 0;
  uint32_t peak = 0;
  uint32_t bitRate = 0;
  // How the adaptive buffer bent the audio (scale sums and runs, concealed 10 ms pieces).
  SpeechBreakValues playout;
};
struct DecoderStatsInfo {
  uint32_t bursts = 0;
  uint32_t lostFrames = 0;
  uint32_t internalRate = 0;
};

class CJitter final : public CXFormParserBase, private IPcmBufferOwner {
 public:
  static constexpr uint32_t kFrameMs = 20;
  static constexpr int kEmptyPullsBeforeReset = 25;
  static constexpr int kMaxDecodeRounds = 5;
  static constexpr uint32_t kGapLogMs = 1000;
  static constexpr uint32_t kResetQuietMs = 1000;
  static constexpr uint32_t kTsGapThreshold = 10;
  static constexpr uint32_t kMaxReorderMs = 2000;
  static constexpr uint32_t kEventJitterReport = 3004;

  explicit CJitter(const IClock& clock = SystemClock());
  ~CJitter() override;

  int32_t EnumInStrmMode(uint32_t pin, uint32_t index, uint32_t* mode) override;
  int32_t EnumOutStrmMode(uint32_t pin, uint32_t index, uint32_t* mode) override;
  // Frames are pushed in and pulled out: the one node of the chain where the modes differ.
  int32_t SetInStrmMode(uint32_t pin, uint32_t mode) override;
  int32_t SetOutStrmMode(uint32_t pin, uint32_t mode) override;
  int32_t ProcessInput(uint32_t pin, CDatBuf* buffer) override;
  int32_t ProcessOutput(uint32_t pin, CDatBuf* buffer) override;
  int32_t GetInAllocProps(uint32_t pin, AllocProps* out) override;
  int32_t GetOutAllocProps(uint32_t pin, AllocProps* out) override;
  int32_t StartParser() override;
  int32_t StopParser() override;
  int32_t EnumInputType(uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t EnumOutputType(uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t CheckInputType(CParStrmType* type) override;
  int32_t CheckOutputType(CParStrmType* type) override;

  // The topology's settings.
  void SetArqEnable(bool on) { arqEnabled_.store(on); }
  int32_t SetKeldArqParam(const KeldArqParam* record);
  // At least 80 ms; 0 gives 80.
  void SetMinDelayMs(uint32_t ms);
  // The initial-fill cap and the maximum delay; any 0 restores 1600, 2000 and 100.
  void SetDelayRange(uint32_t initialCapMs, uint32_t maxDelayMs, uint32_t third);
  void SetNackDelegate(IJitterNackDelegate* delegate) { nack_.store(delegate); }
  void SetStatisticsNotifier(IParEventSink* sink) { stats_.store(sink); }
  int32_t GetSpeechBreakInfo(SpeechBreakInfo* info, DecoderStatsInfo* decoder);

  // For tests and statistics.
  bool playing();
  int32_t format_row() const { return formatRow_; }
  uint32_t max_arq_delay_ms() const { return maxArqDelayMs_; }
  int32_t buffered_ms();
  uint32_t target_jitter_ms() const { return targetJitterMs_; }
  uint32_t min_delay_ms() const { return minDelayMs_.load(); }
  // Packets the decoder never got since the start: concealed, or restored from the in-band
  // data of the next one.
  uint32_t missing_packets() const { return missingPackets_.load(); }

 private:
  // IPcmBufferOwner.
  PcmBufferOwnerState BufferOwnerState() override;
  void OnJitterReport(const JitterReport& report) override;
  void OnPlayoutDelayMs(int ms) override;

  // The steps of ProcessInput, under lock_.
  // True when the frame goes no further (the stream ended, the output device is being
  // switched): `*result` is what ProcessInput answers.
  bool StopsBeforeQueue(const CDatBuf& buffer, int32_t* result);
  // Follows the sender and the frame's format, starting the decoder anew when that changed.
  int32_t FollowStream(CDatBuf* buffer, bool* formatChanged);
  // The sender's FEC group, bit rate and retransmission delay that the frame carries.
  void TakeSenderParams(const CDatBuf& buffer);
  // The samples of the frame's packet and of one of its frames, given to the delay manager;
  // answers the packet's.
  uint32_t UpdatePacketSamples(const CParStrmType& type, uint32_t framesPerBuffer);
  // Whether the time stamps of the last packet and this one lie further apart than their
  // sequence numbers say, by more than kGapLogMs (logged).
  bool IsLongGap(uint16_t sequence, uint32_t timestamp, uint32_t packetMs) const;
  // The first queued packet sets the delay bounds when retransmission is on.
  void OnFirstPacketQueued();
  bool CheckDecFormatChange(const CDatBuf* buffer);
  int32_t StartDecoder(const CDatBuf* buffer);
  void CalaMaxARQandDisOrderDepthDelay(uint32_t arqDelayMs, uint16_t sequence, uint32_t packetMs);
  // 4/5 of the delay the stream starts with.
  uint32_t InitialFillMs() const;
  bool CheckInitDataEnough();
  void DoDecodingPackets();
  void ResetJitter(const char* reason, bool full);
  int32_t BufferedMsLocked() const;
  bool Recover(CDatBuf* next, CDatBuf* into);
  uint32_t NowMs() const { return static_cast<uint32_t>(clock_.NowMs()); }

  const IClock& clock_;
  CKYBLock lock_;
  CKYBLock decoderLock_;
  bool started_ = false;
  CJitterBuffer queue_;
  std::unique_ptr<CDecBase> decoder_;
  int32_t formatRow_ = -1;
  uint32_t frameBytes_ = 0;
  std::vector<uint8_t> scratch_;
  uint32_t rate_ = 8000;
  uint32_t channels_ = 1;
  std::unique_ptr<CJbmPcmAdaptiveBuffer> adaptive_;
  AVScopePtr<CDatBuf> formatBuffer_;
  AVScopePtr<CParStrmType> formatType_;
  AVScopePtr<CDatBuf> concealBuffer_;
  AVScopePtr<CDatBuf> fecBuffer_;
  bool fecRequest_ = false;  // the FEC buffer holds a packet whose recovery data is wanted
  uint64_t sender_ = 0;
  bool firstPacket_ = false;
  bool initialFillDone_ = false;
  uint32_t firstPacketMs_;
  bool hasLast_ = false;
  uint16_t lastSequence_ = 0;  // the packet header's
  uint32_t lastTimestamp_ = 0;
  uint32_t lastResetMs_;
  int emptyPulls_ = 0;
  uint32_t lastCaptureIn_ = 0;
  uint32_t lastCaptureOut_ = 0;
  uint32_t concealedRun_ = 0;
  uint64_t speechBreaks_ = 0;
  uint32_t peak_ = 0;
  uint32_t bitRate_ = 0;
  uint32_t fecGroup_ = 1;
  uint32_t fecParity_ = 0;
  uint32_t arqDelayMs_ = 0;
  uint32_t packetSamples_ = 0;
  std::atomic<uint32_t> minDelayMs_{80};
  std::atomic<uint32_t> initialCapMs_{1600};
  std::atomic<uint32_t> maxDelayMs_{2000};
  uint32_t targetJitterMs_ = 80;
  std::atomic<bool> arqEnabled_{false};
  uint32_t maxArqDelayMs_ = 0;
  DelayHistory delayHistory_;
  CKYBLock paramLock_;
  KeldArqParam params_;
  std::atomic<IJitterNackDelegate*> nack_{nullptr};
  std::atomic<IParEventSink*> stats_{nullptr};
  int lastPlayoutDelayMs_ = -1;
  std::atomic<uint32_t> missingPackets_{0};
  std::FILE* dump_ = nullptr;
};
