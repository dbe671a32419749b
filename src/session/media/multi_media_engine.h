// The session's bridge to the audio engine: it starts and stops the engine's room audio
// through the engine wrapper, gives the engine an uplink receiver that puts the stream header
// in front of every finished voice packet and hands it to the session, turns the engine's
// notices into media-engine events, feeds received packets into the engine, applies the audio
// parameters of the server's QoS push, and assembles the audio statistics.
//
// Threads: the session calls it on the room's task thread; the uplink receiver and the notice
// receiver run on the engine's threads and reach the sink under their own locks. The receive
// counters are guarded by the engine's lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/engine/engine_interfaces.h"
#include "platform/os/clock.h"
#include "platform/os/lock.h"
#include "session/engine/engine_instance.h"
#include "session/media/media_engine.h"
#include "session/media/stream_entries.h"
#include "session/quality/rate_window.h"
#include "session/quality/transport_qos.h"
#include "session/quality/voice_quality.h"

// The retransmission parameters of an audio parameter record, as the engine takes them: the
// eight words in record order, the rest 0.
KeldArqParam ArqParamFromRecord(const AudioParamRecord& r);

// The engine's uplink: every finished packet, with its stream header, to the session.
class CNetWorkSinkImp final : public CNetworkSink {
 public:
  static constexpr uint32_t kMaxPacketBytes = 2048;
  // What the payload rate leaves out, and what the packet rate adds for the lower layers.
  static constexpr uint32_t kPayloadOverheadBytes = 18;
  static constexpr uint32_t kPacketOverheadBytes = 48;
  static constexpr uint64_t kStallMs = 3000;

  explicit CNetWorkSinkImp(const IClock& clock) : clock_(clock) {}
  void SetSink(IMediaEngineSink* sink);
  uint32_t SendNetPacket(const uint8_t* bytes, uint32_t length, uint64_t sequence,
                         uint32_t timeMs) override;
  uint32_t ulGetAudioBr() {
    return Read(payload_lock_, payload_, payload_read_, RateKind::kPayload);
  }
  uint32_t ulGetAudioPktBr() {
    return Read(packet_lock_, packet_, packet_read_, RateKind::kPacket);
  }

 private:
  struct ReadMark {
    uint32_t count = 0;
    uint64_t time_ms = 0;
  };
  enum class RateKind { kPayload, kPacket };
  uint32_t Read(CKYBLock& lock, RateWindow& window, ReadMark& mark, RateKind kind);

  const IClock& clock_;
  CKYBLock send_lock_;
  AVScopePtr<IMediaEngineSink> sink_;  // under send_lock_
  CKYBLock payload_lock_;
  RateWindow payload_;     // under payload_lock_
  ReadMark payload_read_;  // under payload_lock_
  CKYBLock packet_lock_;
  RateWindow packet_;     // under packet_lock_
  ReadMark packet_read_;  // under packet_lock_
  std::atomic<uint32_t> sent_{0};
  std::atomic<uint64_t> last_sent_ms_{0};
};

// The engine's notices as media-engine events.
class CSpeechNotifyImp final : public CSpeechNotify {
 public:
  void SetSink(IMediaEngineSink* sink);
  int32_t OnEvent(uint32_t event, uint32_t param1, uint32_t param2) override;

 private:
  CKYBLock lock_;
  AVScopePtr<IMediaEngineSink> sink_;  // under lock_
};

class CMultiMediaEngine final : public IMultiMediaEngine {
 public:
  static constexpr uint32_t kMinPacketBytes = 6;
  static constexpr uint32_t kMaxPacketBytes = 1500;  // the downlink cap
  static constexpr uint64_t kSlowReceiveMs = 501;
  static constexpr uint64_t kRecvStallMs = 6000;
  // The kind of a retransmission request handed to the session.
  static constexpr uint8_t kArqRequestKind = 1;

  CMultiMediaEngine(CKELDInstanceWrapper& wrapper, const IClock& clock);

  bool SetSink(IMediaEngineSink* sink) override;
  bool SetSelfUin(uint64_t uin) override;
  void Start() override;
  void Stop() override;
  uint32_t EnableMic(bool on) override;
  uint32_t EnableNetStream(bool on) override;
  void GetAudParam(AudioInfoRecord* out) override;
  bool SetAudParam(const AudioParamRecord* record) override;
  bool ReceiveNetData(uint64_t member, uint32_t seq, std::span<const uint8_t> data,
                      uint32_t send_seq) override;
  bool GetEngineStatText(char* text, uint32_t size) override;
  void GetAudioStat(AudioStatInfo* out, bool full) override;
  void SetArqParam(uint32_t value, uint16_t extra) override;
  uint32_t GetKThreshold() override { return k_threshold_; }
  bool GetSmallStat(uint32_t out[4]) override;
  void GetQualityHistograms(uint64_t* a, uint64_t* b, uint64_t* c) override;

  uint32_t received_packets() const { return received_; }

 private:
  ~CMultiMediaEngine() override;
  CSpeechEngine* Mox();
  AVScopePtr<IMediaEngineSink> Sink();
  // The engine's retransmission request of one member, on the engine's receive thread: to
  // the session, which asks the room server. `context` is the bridge.
  static int32_t OnArqRequest(uint32_t* low, uint32_t* high, uint32_t* count, uint32_t* items,
                              uint32_t reserved, void* context);
  // The engine's per-stream records and speech-break records of one statistics read.
  EngineStreamRecords ReadStreamRecords();
  std::vector<SpeechBreakRecord> ReadSpeechBreaks();
  void Apply(CSpeechEngine& mox, const AudioParamRecord& r);

  CKELDInstanceWrapper& wrapper_;
  const IClock& clock_;
  CKYBLock sink_lock_;
  AVScopePtr<IMediaEngineSink> sink_;  // under sink_lock_
  uint64_t self_uin_ = 0;
  bool started_ = false;
  std::unique_ptr<CNetWorkSinkImp> network_sink_;
  std::unique_ptr<CSpeechNotifyImp> notify_;
  AudioParamRecord current_;
  AudioInfoRecord info_;
  std::atomic<uint32_t> arq_value_{0};
  std::atomic<uint16_t> arq_extra_{0};
  std::atomic<uint32_t> k_threshold_{0};
  CKYBLock lock_;
  CTransportQos qos_;       // under lock_
  RateWindow recv_window_;  // under lock_
  uint32_t recv_kbps_ = 0;  // under lock_
  std::atomic<uint32_t> received_{0};
  uint64_t last_received_ms_ = 0;  // under lock_
  uint32_t received_at_last_stat_ = 0;
  VoiceQualityHistograms histograms_;
  AudioStatInfo last_stat_;
};
