// The last node of the send graph: the FEC send node pushes every finished voice packet into
// it, and its thread "CNetSink" hands each packet to the network sink that the media engine
// registered. It also builds the two retransmission packets (requests, kind 13, and packets
// sent again, kind 14), which go to the front of its queue.
//
// ProcessInput runs on the capture thread, the retransmission packets come from the receive
// graph's thread, and the "CNetSink" thread is the only consumer. The queue has its own lock.
// A packet is handed to the network sink with no lock held, so a slow sink holds up nothing but
// the sending; replacing the sink waits until no send is in progress.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/graph/buffer_queue.h"
#include "audio/graph/render_parser.h"
#include "audio/graph/sys_thread.h"
#include "audio/monitor/engine_stat.h"
#include "audio/packet/format/packet_dump.h"
#include "audio/packet/wake_semaphore.h"
#include "platform/os/clock.h"
#include "platform/os/lock.h"

// Where finished packets go: the media engine's sink (bytes, length, sequence, time in ms).
class CNetworkSink {
 public:
  virtual uint32_t SendNetPacket(const uint8_t* bytes, uint32_t length, uint64_t sequence,
                                 uint32_t timeMs) = 0;

 protected:
  ~CNetworkSink() = default;
};

class CNetSink final : public CRndBase, public CSysThread, public IStatTextSource {
 public:
  static constexpr uint32_t kInputBytes = 1275;
  static constexpr uint32_t kLateGapMs = 160;
  static constexpr uint32_t kTracePeriodMs = 4000;
  // End-of-stream packets among the first packets after a start are not sent.
  static constexpr uint32_t kFirstPacketsWithoutEos = 7;
  static constexpr uint32_t kErrorNoType = 1u << 0;
  static constexpr uint32_t kErrorNullBuffer = 1u << 1;
  static constexpr size_t kStatTextBytes = 512;
  static constexpr uint32_t kSinkSwapPollMs = 5;

  explicit CNetSink(const IClock& clock = SystemClock());
  ~CNetSink() override;

  int32_t GetInputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t SetInputType(uint32_t pin, CParStrmType* type) override;
  int32_t ProcessInput(uint32_t pin, CDatBuf* buffer) override;
  int32_t GetInFormat(uint32_t pin, PinFormat* out) override;
  int32_t SetInFormat(uint32_t pin, const PinFormat* format) override;
  int32_t GetInAllocProps(uint32_t pin, AllocProps* out) override;
  int32_t StartParser() override;
  int32_t StopParser() override;

  // Replaces the registered sink (null: packets are dropped). Returns once no send through the
  // old one is in progress, polling every kSinkSwapPollMs, so the caller may then free it. Not
  // to be called from inside the sink.
  void SetNetworkSink(CNetworkSink* sink);
  // Stands for the engine-wide pause flag (tests); packets taken while it is set are dropped.
  void SetPauseFlag(const std::atomic<bool>* paused) { paused_.store(paused); }

  // Build a retransmission packet and queue it at the front. 0, or -1 when the buffer has no
  // room for it.
  int32_t SendArqRequestPacket(uint32_t length, const uint8_t* body);
  int32_t SendArqResendPacket(uint32_t length, const uint8_t* payload);

  // The topology's receive-statistics switch, kept for the sink.
  void EnableRecvStat(bool on) { recvStatOn_.store(on); }
  bool recv_stat_enabled() const { return recvStatOn_.load(); }

  const char* GetSendStatText();
  int32_t AppendStatText(char* out, int32_t room) override;

  uint32_t error_flags() const { return errorFlags_.load(); }
  uint32_t sent_count() const { return sentCount_.load(); }
  uint32_t queued() { return queue_.GetCount(); }
  uint32_t paused_drops() const { return pausedDrops_.load(); }
  // How full the send queue has been lately: each queued packet raises it to the queue's
  // length or lets it decay by 3 %; an end of stream clears it.
  uint32_t queue_high_water() const { return static_cast<uint32_t>(queueHighWater_.load()); }

 protected:
  int32_t SysThreadProc() override;

 private:
  int32_t SendAudioPacket(CDatBuf* buffer);
  int32_t QueueArqPacket(uint8_t kind, uint16_t sequence, uint64_t timeStamp, const uint8_t* frame,
                         uint32_t length);
  void Dump(CMOXFile& file, const CDatBuf* buffer);
  void NoteQueued(const CDatBuf* buffer);
  // The flag given, else the engine's pause that the data observer holds.
  bool Paused() const;
  uint32_t NowMs() const { return static_cast<uint32_t>(clock_.NowMs()); }

  const IClock& clock_;
  // Set before the sink is read for a send and cleared after the call: a swap that stores the
  // new sink and then sees the flag clear knows the old one is no longer called.
  std::atomic<CNetworkSink*> sink_{nullptr};
  std::atomic<bool> sendBusy_{false};
  std::atomic<bool> recvStatOn_{false};
  CKYBLock statLock_;  // the statistics text
  CSafeBufDeque queue_;
  WakeSemaphore wake_;
  std::atomic<bool> stop_{true};
  std::atomic<const std::atomic<bool>*> paused_{nullptr};
  std::atomic<uint32_t> userWords_[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  std::atomic<uint32_t> sentCount_{0};
  std::atomic<uint32_t> pausedDrops_{0};
  std::atomic<uint32_t> lastReportCount_{0};
  uint32_t lastTraceMs_ = 0;
  uint32_t lastStatMs_ = 0;
  uint32_t lastInputMs_ = 0;
  bool anyInput_ = false;
  uint32_t lastSendMs_ = 0;
  bool anySend_ = false;
  uint32_t packetTimeMs_ = 0;
  std::atomic<uint32_t> errorFlags_{0};
  std::atomic<float> queueHighWater_{0.0f};
  bool dumps_ = false;
  CMOXFile sentDump_;
  CMOXFile inputDump_;
  char statText_[kStatTextBytes] = {};
};
