// The first node of every receive stream's chain. It takes whole voice packets one at a time,
// splits a merged packet (kind 5) into its audio packet and the parity packet behind it,
// measures the sender's bit rate and hands every packet to its FEC decoder. What the decoder
// emits comes back through CFECDecSink: duplicates and repeated ends of stream are dropped, the
// rest is queued for the packet decoder behind it, each packet with the stream's FEC group,
// parity count, bit rate and last retransmission delay. Out-pin 1 carries the receiver report.
//
// Data calls run on the receive graph's thread and take no lock. The topology's retransmission
// calls come from the thread that drives the engine; the retransmission receiver guards itself.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "audio/graph/buffer_queue.h"
#include "audio/graph/parser.h"
#include "audio/packet/receive/fec_decoder.h"
#include "platform/os/clock.h"

// The topology's notice function: (its context, event, two argument pointers).
using FecNoticeFn = int32_t (*)(void* context, uint32_t event, void* a, void* b);

class CFECDecParser final : public CParserBase, private CFECDecSink {
 public:
  static constexpr uint32_t kBlockBytes = 2560;
  static constexpr int kRecentSequences = 40;
  static constexpr uint32_t kRateSlots = 501;
  static constexpr double kRateScale = 16.0;  // bytes in 501 ms to bits per second
  static constexpr uint32_t kRateRing = 200;
  static constexpr uint32_t kRatePeriodMs = 2000;
  static constexpr uint32_t kHeaderOverheadBytes = 15;

  explicit CFECDecParser(const IClock& clock = SystemClock());
  ~CFECDecParser() override;

  int32_t GetInPinCount(uint32_t* count) override;
  int32_t GetOutPinCount(uint32_t* count) override;
  int32_t GetInputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t SetInputType(uint32_t pin, CParStrmType* type) override;
  int32_t GetOutputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t SetOutputType(uint32_t pin, CParStrmType* type) override;
  int32_t ProcessInput(uint32_t pin, CDatBuf* buffer) override;
  int32_t ProcessOutput(uint32_t pin, CDatBuf* buffer) override;
  int32_t GetInAllocProps(uint32_t pin, AllocProps* out) override;
  int32_t GetOutAllocProps(uint32_t pin, AllocProps* out) override;
  int32_t StartParser() override;
  int32_t StopParser() override;

  // The topology's retransmission operations.
  int32_t EnableArq(bool on) { return decoder_.arq().EnableArq(on); }
  int32_t SetKeldArqParam(const KeldArqParam* record) {
    return decoder_.arq().SetKeldArqParam(record);
  }
  void SetKeldArqMode(uint32_t mode) { arqMode_.store(mode); }
  // The topology's receive-statistics switch, kept for the stream.
  void EnableRecvStat(bool on) { recvStatOn_.store(on); }
  bool recv_stat_enabled() const { return recvStatOn_.load(); }
  // A null function clears the registration.
  int32_t RegisterArqFunc(ArqRequestFn function, void* user) {
    return decoder_.arq().RegisterArqFunc(function, user);
  }
  // smoothed = (3 x smoothed + rtt) / 4, handed on to the retransmission receiver.
  void SetRtt(uint32_t rttMs);
  void SetNotice(FecNoticeFn function, void* context);

  ARQNotify& arq() { return decoder_.arq(); }
  CFECDec& decoder() { return decoder_; }
  uint32_t reported_bit_rate() const { return reportedBitRate_; }
  uint32_t smoothed_rtt() const { return smoothedRtt_.load(); }
  uint32_t arq_mode() const { return arqMode_.load(); }

 private:
  // CFECDecSink.
  int32_t SendPacket(CDatBuf* buffer) override;
  int32_t GetOutputBuffer(AVScopePtr<CDatBuf>* out) override;
  int32_t PostReceiverReport(const uint8_t (&bytes)[8]) override;
  int32_t NotifyInfoPacket(uint32_t event, const InfoNoticeRecord* record) override;
  int32_t NotifyLossWindow(const LossWindowRecord* record) override;
  int32_t NotifyBwEstimatorState(uint32_t event, void* a, void* b) override;

  uint32_t CalcBitRateValue(const CDatBuf* buffer);
  void SplitPacket(CDatBuf* buffer, int depth);
  bool CheckMultipleEos(const CDatBuf* buffer, bool* repeat);
  bool SeenRecently(uint16_t sequence);
  void Reset(bool withQueue);

  const IClock& clock_;
  CBufQueue output_;
  CFECDec decoder_;
  bool reportPending_ = true;
  uint8_t report_[8] = {};
  std::array<uint16_t, kRecentSequences> recent_{};
  int recentCount_ = 0;
  std::atomic<FecNoticeFn> notice_{nullptr};
  std::atomic<void*> noticeContext_{nullptr};

  std::array<uint32_t, kRateSlots> rateSlots_{};
  uint64_t rateTotal_ = 0;
  uint32_t rateOldestMs_ = 0;
  uint32_t rateOldestIndex_ = 0;
  bool rateStarted_ = false;
  std::array<uint32_t, kRateRing> ringRate_{};
  std::array<uint32_t, kRateRing> ringLoss_{};
  uint32_t ringCounter_ = 0;
  uint32_t reportedBitRate_ = 0;
  bool anyMeasured_ = false;
  uint32_t firstMeasuredMs_ = 0;
  uint32_t periodStartMs_ = 0;
  uint32_t periodIndex_ = 0;
  uint32_t periodMax_[2] = {0, 0};

  bool inlineFec_ = false;
  bool anyEos_ = false;
  uint32_t lastEosTimestamp_ = 0;
  uint16_t lastEosSequence_ = 0;
  std::atomic<uint32_t> arqMode_{0};
  std::atomic<bool> recvStatOn_{false};
  std::atomic<uint32_t> smoothedRtt_{0};
};
