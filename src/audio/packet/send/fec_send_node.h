// The FEC send node between the packetiser and the network sink. It passes every voice packet
// on and protects them in groups: after N source packets it sends Reed-Solomon parity packets
// (or, in merge mode, appends each to a following audio packet, which then leaves as kind 5).
// It keeps the send history of retransmission: it turns this side's requests for missing
// packets into request packets, answers a peer's request with the packet again, and while
// retransmission is on repeats every end of stream.
//
// Data calls come on the capture thread. The redundancy, merge and retransmission switches are
// set from the thread that drives the engine (atomics); the request and answer calls come from
// the receive graph's thread. The merge list and the send history have their own locks.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "audio/graph/buffer_queue.h"
#include "audio/graph/xform_parser.h"
#include "audio/packet/arq/send_history.h"
#include "audio/packet/fec/group_encoder.h"
#include "platform/os/clock.h"
#include "platform/os/lock.h"

// The topology's road for the two retransmission packet kinds, both through the network sink.
class IBandWidthNotify {
 public:
  // A request item, sent as a kind-13 packet.
  virtual int32_t SendArqRequestPacket(uint32_t length, const uint8_t* item) = 0;
  // An answer (item and packet), sent as a kind-14 packet.
  virtual int32_t SendArqResendPacket(uint32_t length, const uint8_t* bytes) = 0;

 protected:
  ~IBandWidthNotify() = default;
};

class CFECEncParser final : public CXFormParserBase, private IGroupEncoderSink {
 public:
  static constexpr uint32_t kBlockBytes = 2560;
  static constexpr size_t kMergeListEntries = 32;

  explicit CFECEncParser(const IClock& clock = SystemClock());
  ~CFECEncParser() override;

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
  int32_t SetRSPacketRedundance(int n, int m);
  void SetMergeMode(bool on) { merge_.store(on, std::memory_order_relaxed); }
  void EnableArq(bool on) { arq_.store(on, std::memory_order_relaxed); }
  void SetBandWidthNotify(IBandWidthNotify* notify) {
    bandwidth_.store(notify, std::memory_order_release);
  }

  // This side's receiver asks for a packet: the receiver's item becomes a request packet.
  int32_t SendArqRequest(const ArqRequestRecord* record);
  // A peer asks for a packet: it is sent again behind the peer's item.
  int32_t OnArqRequest(const ArqRequestRecord* record);

  const CFECEnc& encoder() const { return encoder_; }
  size_t history_size() { return history_.size(); }

 private:
  // IGroupEncoderSink.
  void PassPacket() override;
  void SendParity(std::span<const uint8_t> payload, bool repeat) override;

  int32_t SendPacket(CDatBuf* buffer);
  int32_t SendParityPacket(std::span<const uint8_t> payload, bool merge);
  void RepeatEOS(CDatBuf* buffer);
  bool AppendMergedParity(CDatBuf* buffer);
  void ClearMergeList();
  int32_t CarryAudioHistoryPacket(std::span<const uint8_t> item, uint32_t sequence);
  uint32_t NowMs() const { return static_cast<uint32_t>(clock_.NowMs()); }

  const IClock& clock_;
  CSafeBufQueue output_;
  CFECEnc encoder_;
  CDatBuf* current_ = nullptr;  // the packet being given to the encoder
  uint16_t fecSequence_ = 0;
  std::atomic<bool> merge_{false};
  std::atomic<bool> arq_{false};
  std::atomic<IBandWidthNotify*> bandwidth_{nullptr};
  uint16_t eosCounter_ = 0;

  CKYBLock mergeLock_;
  std::array<AVScopePtr<CDatBuf>, kMergeListEntries> mergeList_;  // by FEC sequence
  size_t mergeCount_ = 0;

  SendHistory history_;
};
