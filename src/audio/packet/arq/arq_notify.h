// The receive side of retransmission for one receive stream. It watches the sequence numbers
// of arriving audio (the transport's send sequence, which the network source attaches), keeps
// the packets that are missing and can still be played in time, decides when and how often to
// ask for them, and hands each request list to the request function registered from outside.
// It takes retransmitted packets (kind 14) back as the audio they carry, measures their delay,
// and keeps the statistics of notices 3008 and 3009. A jitter estimate and the round-trip time
// tell whether the stream is in a big-jitter scene, in which repeated requests are held back.
// A peer's request (kind 13) is kept as the current request item for the sending side.
//
// Threads: arrivals on the receive graph's thread, decode feedback on the render thread, the
// switches, parameters and round-trip time from the thread that drives the engine. The request
// cycle runs under the request lock; the lists, the tracker and the samplers lock themselves;
// the words that cross threads are atomics.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "audio/graph/data_buffer.h"
#include "audio/packet/arq/arq_param.h"
#include "audio/packet/arq/arq_request_manager.h"
#include "audio/packet/arq/arq_statistics.h"
#include "audio/packet/arq/jitter_estimator.h"
#include "audio/packet/arq/nack_tracker.h"
#include "audio/packet/arq/send_history.h"
#include "platform/os/clock.h"
#include "platform/os/lock.h"

class CFECDecSink;

// The registered request function: the sender's low and high word, the count and the list of
// sequence numbers to ask for, 0, and the registering layer's pointer.
using ArqRequestFn = int32_t (*)(uint32_t* senderLow, uint32_t* senderHigh, uint32_t* count,
                                 uint32_t* sequences, uint32_t reserved, void* user);

class ARQNotify {
 public:
  static constexpr uint32_t kTrackerRateHz = 16000;
  static constexpr uint32_t kMaxNackList = 200;
  static constexpr uint32_t kMaxRequestList = 199;  // per call of the request function
  static constexpr uint32_t kWalkRemembered = 50;
  static constexpr uint32_t kDefaultIntervalMs = 100;
  static constexpr uint32_t kDecodeCycleGapMs = 21;
  static constexpr uint32_t kDecodeQuietExtraMs = 100;
  static constexpr uint32_t kBigAverageMs = 200;
  static constexpr uint32_t kMaxThresholdPackets = 8;
  static constexpr uint32_t kStatisticsEvery = 100;
  static constexpr uint32_t kDistributionEvery = 30;

  ARQNotify(CFECDecSink* sink, const IClock& clock = SystemClock());

  // Every received packet, after the FEC decoder looked at it. A retransmitted packet is
  // rewritten in place into the audio packet it carries; `rewritten` then tells so.
  int32_t OnRecvData(CDatBuf* buffer, bool* rewritten = nullptr);

  int32_t EnableArq(bool on);
  bool enabled() const { return enabled_.load(std::memory_order_relaxed); }
  int32_t SetKeldArqParam(const KeldArqParam* record);
  KeldArqParam params();
  void UpdateRtt(uint32_t rttMs);
  uint32_t rtt() const { return rtt_.load(std::memory_order_relaxed); }
  // A null function unregisters: nothing is requested any more.
  int32_t RegisterArqFunc(ArqRequestFn function, void* user);

  // The jitter buffer's decode feedback: the send sequence and header timestamp played.
  void UpdateLastDecodedPacket(uint32_t sequence, uint32_t timestamp, uint32_t senderWord);
  // The topology's NACK reset, and the decoder's reset.
  void ResetNack();
  void ReportArqState();

  void SetSender(uint32_t high, uint32_t low) {
    senderHigh_.store(high, std::memory_order_relaxed);
    senderLow_.store(low, std::memory_order_relaxed);
  }
  uint32_t retransmission_delay_ms() const { return retransmissionDelay_.load(); }
  // The last request of the peer (36 bytes), for the sending side to answer.
  const std::array<uint8_t, kArqItemBytes>& current_request_item() const { return peerItem_; }
  uint32_t peer_requests() const { return peerRequests_; }
  const KeldARQ::ArqStatRecord& record() const { return record_; }
  KeldARQ::NackTracker& tracker() { return tracker_; }
  KeldARQ::ArqReqManager& manager() { return manager_; }
  uint32_t retransmitted_received() const { return retransmittedReceived_; }

 private:
  int32_t OnRecvAudio(CDatBuf* buffer);
  int32_t OnRecvArqRequest(CDatBuf* buffer);
  int32_t OnRecvResendData(CDatBuf* buffer);
  void NoteReceipt(uint32_t sequence, uint32_t length, uint64_t nowMs);
  void UpdateRetransmitPaketInfo(uint32_t sequence, uint64_t nowMs);
  void UpdateJitter(uint32_t receiveTime, uint32_t length);
  void UpdateNackThreshold(uint32_t jitter);
  // Asks for what is missing and can still come in time; runs under the request lock.
  void RequestCycle();
  bool IsBigJitter();
  bool NotAddRequestCounts(uint32_t sequence);
  bool CheckBigJitterScenes(uint32_t sequence);
  int32_t AutoRepeatRequestPacket(const uint32_t* sequences, uint32_t count);
  void ArqStatsticLogInfo(uint32_t sequence);
  // The whole send sequence of a 16-bit one, taken as the nearest to the newest received.
  uint32_t Unwrap(uint32_t sequence16) const;
  uint64_t NowMs() const { return clock_.NowMs(); }

  CFECDecSink* sink_;
  const IClock& clock_;
  std::atomic<bool> enabled_{false};
  std::atomic<uint32_t> rtt_{0};
  std::atomic<uint32_t> jitter_{0};
  std::atomic<uint32_t> smoothedJitter_{0};
  std::atomic<uint32_t> noiseVariance_{0};
  std::atomic<uint32_t> smoothedNoiseVariance_{0};
  std::atomic<uint32_t> retransmissionDelay_{0};
  uint32_t lastEstimatorTime_ = 0xFFFFFFFF;
  uint32_t lastRequestCount_ = 0;

  CKYBLock paramLock_;
  KeldArqParam params_;
  CKYBLock functionLock_;
  ArqRequestFn function_ = nullptr;
  void* user_ = nullptr;

  KeldARQ::ARQAdaptFilter filter_;
  KeldARQ::ArqReqManager manager_;
  KeldARQ::NackTracker tracker_;
  KeldARQ::ArqStatUtil rttSampler_;
  KeldARQ::ArqStatUtil jitterSampler_;
  KeldARQ::ArqStatManager stats_;
  KeldARQ::ArqStatRecord record_;
  CKYBLock stateLock_;
  KeldARQ::ArqStatRecord stateRecord_;
  std::array<KeldARQ::ArqReceipt, KeldARQ::ArqBoundedList<KeldARQ::ArqReceipt>::kCapacity>
      receiptsCopy_{};
  std::array<KeldARQ::ArqReceipt, KeldARQ::ArqBoundedList<KeldARQ::ArqReceipt>::kCapacity>
      unrequestedCopy_{};

  std::atomic<uint32_t> senderHigh_{0};
  std::atomic<uint32_t> senderLow_{0};
  std::atomic<uint32_t> newestSequence_{0};
  std::atomic<bool> anySequence_{false};
  std::atomic<uint32_t> lastAudioTimestamp_{0};

  CKYBLock requestLock_;
  uint64_t intervalStartMs_ = 0;
  bool intervalStarted_ = false;
  uint32_t lastRequested_ = 0;
  bool anyRequested_ = false;
  std::array<uint32_t, kMaxNackList> nackList_{};
  std::array<uint32_t, kMaxRequestList> requestList_{};
  std::atomic<uint32_t> lastNackListSize_{0};
  uint32_t lastSequence_ = 0;

  std::atomic<bool> arrivalCycle_{false};
  std::atomic<bool> decodeCycle_{false};
  std::atomic<uint64_t> lastArrivalMs_{0};
  std::atomic<uint64_t> lastDecodeCycleMs_{0};
  uint64_t lastCommonLogMs_ = 0;
  uint64_t lastSpecialLogMs_ = 0;
  std::atomic<uint32_t> framesPerPacket_{1};

  // Counters of the statistics.
  uint32_t updates_ = 0;
  uint32_t retransmittedReceived_ = 0;
  std::atomic<uint32_t> inTime_{0};  // also read by the decode feedback's log
  std::atomic<uint32_t> jitterDiscards_{0};
  uint32_t nackPops_ = 0;
  std::atomic<uint32_t> requestedNumbers_{0};
  uint32_t requestedReceived_ = 0;
  uint32_t requestedSeen_ = 0;
  uint32_t requestedSeenReported_ = 0;
  uint32_t inTimeRate_ = 0, jitterDiscardRate_ = 0, nackPopRate_ = 0;

  std::array<uint8_t, kArqItemBytes> peerItem_{};
  uint32_t peerRequests_ = 0;
};
