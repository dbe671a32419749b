// The voice-room graph: the one processing graph of the audio engine. It creates every node of
// the voice path and links them into the uplink (microphone, echo canceller, pre-processing,
// auxiliary mixer, encoder, packetiser, error-correction sender, network sink) and the downlink
// (network source, demultiplexer, one decode chain per receive stream, mixer, splitter,
// speakers), runs and stops it, and steers its devices, its processing nodes and the packet
// path for the engine object above it.
//
// Built, initialised, started, stopped and destroyed on the thread that drives the engine. The
// node threads (capture, render, network source and sink) and the topology's own statistics
// thread run between Start and Stop; they reach the topology only through the notice handler
// and the two delegates, which touch the receive statistics (under their own lock) and the
// error-correction sender. The device and switch operations hand single values to running
// nodes, which read them once per frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/device/device_event.h"
#include "audio/device/device_factory.h"
#include "audio/device/device_notification.h"
#include "audio/engine/topology/ability_blob.h"
#include "audio/engine/topology/speech_breaks.h"
#include "audio/graph/feature_config.h"
#include "audio/graph/parser_context.h"
#include "audio/graph/stream_type.h"
#include "audio/graph/sys_thread.h"
#include "audio/graph/topology.h"
#include "audio/nodes/echo_cancel.h"
#include "audio/packet/arq/arq_notify.h"
#include "audio/packet/arq/arq_param.h"
#include "audio/packet/send/fec_send_node.h"
#include "audio/packet/send/net_sink.h"
#include "platform/os/lock.h"

class CAudCapBase;
class CAudRndBase;
class CAutoDec;
class CAutoEnc;
class CAuxInMix;
class CDmx;
class CFECDecParser;
class CJitter;
class IJitterNackDelegate;
class RecvStatStore;
class CMOXDec;
class CMOXEnc;
class CMix;
class CNetSrc;
class CPrep;
class CSpeexEC;
class CTee;
struct DeviceListEntry;
struct PrepLevelRecord;

// Send codecs beyond those of the stream-type list.
inline constexpr uint32_t kStrmTypeSilkWide = 0x100A;
inline constexpr uint32_t kStrmTypeSilkSuper = 0x100B;
inline constexpr uint32_t kStrmTypeSilkLow = 0x100C;

inline constexpr uint32_t kMaxPacketSpanMs = 80;
inline constexpr uint32_t kFrameSpanMs = 20;
inline constexpr uint32_t kStatisticsPeriodMs = 200;
inline constexpr uint32_t kHardwareVolumeSamplePasses = 10;
inline constexpr uint32_t kDelayedBitStreamOffMs = 2000;
inline constexpr uint32_t kMaxRsDataPackets = 10;
inline constexpr uint32_t kJitterMinDelayFloorMs = 80;
inline constexpr uint32_t kVolumeFullScale = 65535;
inline constexpr uint32_t kEngineRateHz = 48000;
inline constexpr uint32_t kEngineChannels = 2;
// Systems older than this version code (Vista) take the older volume paths.
inline constexpr uint32_t kVistaVersionCode = 10060000;
// The capture rate that older systems are never set below.
inline constexpr uint32_t kXpMinCaptureRateHz = 16000;
inline constexpr size_t kReservedStatBytes = 104;
inline constexpr size_t kContextTextBytes = 260;
// The engine-wide statistics record: its first two words are filled, the rest is cleared.
inline constexpr size_t kEngineStatRecordWords = 8968 / 4;

struct EngineStatRecord {
  uint32_t sendQueueHighWater;
  uint32_t statisticsStreams;  // receive streams covered, at most SpeechBreakStats::kStreams
  uint32_t reserved[kEngineStatRecordWords - 2];
};
static_assert(sizeof(EngineStatRecord) == 8968);

// Topology events the engine turns into notifications of its own.
inline constexpr uint32_t kEventVoiceActivity = 1000;
// Readiness of the receive chain, the capture and the render node while the graph starts.
inline constexpr uint32_t kEventJitterReady = 1003;
inline constexpr uint32_t kEventCaptureReady = 1004;
inline constexpr uint32_t kEventRenderReady = 1005;
inline constexpr uint32_t kEventCaptureNoData = 1006;
inline constexpr uint32_t kEventCaptureTooLittle = 1007;
inline constexpr uint32_t kEventEngineStarted = 1008;
inline constexpr uint32_t kEventStreamState = 3000;
inline constexpr uint32_t kEventMemberVoice = 3001;
// Notices between the packet-path nodes and the topology.
inline constexpr uint32_t kNoticeReceiveRecord = 3001;
inline constexpr uint32_t kNoticeChannelClosed = 3002;
inline constexpr uint32_t kNoticeJitterReport = 3004;

// The capture device's microphone boost as it reports it: level, minimum, maximum, step; -1
// each while unknown.
struct CaptureBoostInfo {
  float value[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
};

// The echo canceller's status with the levels of both devices around it.
struct AecStatusReport {
  AecStatus canceller;
  int32_t renderLevel;
  int32_t captureLevel;
  int32_t captureDeviceValue;  // the capture device's first information value, -1 unknown
};

// The engine's receiver of topology events. Member voice (3001 from the packet decoders) has a
// typed channel of its own, so that it never meets the receive records that the
// error-correction decoders post under the same number.
class ITopologyEvents {
 public:
  virtual void OnTopologyEvent(uint32_t event, uint32_t a, uint32_t b) = 0;
  virtual void OnMemberVoice(uint64_t userId) = 0;

 protected:
  ~ITopologyEvents() = default;
};

// The receive statistics are kept behind a pointer: their record names meet the jitter
// buffer's in the global namespace, so no file of the topology includes both.
struct DeleteRecvStatStore {
  void operator()(RecvStatStore* store) const;
};
using RecvStatStorePtr = std::unique_ptr<RecvStatStore, DeleteRecvStatStore>;
RecvStatStorePtr NewRecvStatStore(int32_t streams);

class CMOXTopo final : public CTopo, private IParEventSink, private IBandWidthNotify {
 public:
  // `streams`: the receive stream count (at least 1), fixed for the topology's life.
  // `osVersion`: the system's version code, 0 to ask the system (tests pass an older one).
  CMOXTopo(uint32_t featureMask, uint32_t streams, uint32_t osVersion = 0);
  ~CMOXTopo() override;

  void SetEvents(ITopologyEvents* events) { events_.store(events); }

  // Lifecycle.
  int32_t Init() override;
  int32_t Uninit() override;
  bool IsInitialized() const { return initialized_; }
  int32_t Start() override;
  int32_t Stop() override;
  bool IsStarted() const { return started_.load(); }
  int32_t creation_result() const { return creationResult_; }
  uint32_t stream_count() const { return static_cast<uint32_t>(streams_.size()); }
  // Older than Vista: the volume paths of the multimedia mixer, device ids with a side suffix.
  bool windows_xp() const { return windowsXp_; }

  // Uplink and downlink.
  int32_t SetNetworkSink(CNetworkSink* sink);
  int32_t ReceiveNetPacket(const uint8_t* data, uint32_t length);
  int32_t ReceiveNetPacket(const uint8_t* data, uint32_t length, uint32_t userLow,
                           uint32_t userHigh, uint32_t playDelay, uint32_t captureTime,
                           uint32_t sendSequence);
  int32_t ReceiveEOS(uint32_t streamId);
  int32_t ReceiveEOS(uint32_t userLow, uint32_t userHigh);
  int32_t SetUserID(uint32_t low, uint32_t high);

  // Microphone, speaker and receive state.
  int32_t EnableMic(bool on);
  bool IsMicEnabled();
  int32_t EnableSpeaker(bool on);
  bool IsSpeakerEnabled() const { return speakerOn_.load(); }
  int32_t EnableSpeakerByUid(bool enable, uint32_t low, uint32_t high);
  int32_t WhiteListClearAudioRecvState(const uint32_t* lows, const uint32_t* highs, uint32_t count);
  int32_t ClearAudioRecvState();

  // Processing switches.
  int32_t EnableVAD(bool on);
  bool IsVADEnabled();
  int32_t EnableAGC(bool on);
  bool IsAGCEnabled();
  int32_t EnableNS(bool on);
  bool IsNSEnabled() const { return nsOn_.load(); }
  int32_t EnableEC(bool on);
  bool IsECEnabled() const { return ecOn_.load(); }
  int32_t ResetAGC();
  int32_t EnableCapTimer(bool on);
  // Whether the capture device opened at the last start, and what opening it answered. Both
  // need the capture node, which a built topology always has.
  bool IsCapDevWorking() const;
  int32_t GetCapDevError() const;
  int32_t EnableAGCW(bool on);
  // 0 when the node exists, else 0x80000001.
  int32_t CheckPrepNode() const;
  int32_t CheckNetSrc() const;
  // The pre-processing node's device-volume mode and keep-processed switches; the value back.
  int32_t SetPrepDevVolMode(int32_t on);
  int32_t SetPrepKeepProcessed(int32_t on);

  // Devices and volumes (volumes 0 to 65535 for 0 to 100 %).
  int32_t GetOutDevCnt(uint32_t* count);
  int32_t GetOutDevName(int32_t index, char* name, uint32_t nameSize, char* id, uint32_t idSize);
  int32_t SelOutDev(int32_t index);
  int32_t GetSelOutDev(uint32_t* index);
  int32_t GetDigtalOutDevVol(uint32_t* volume);
  int32_t SetDigtalOutDevVol(int32_t volume);
  int32_t GetOutDevLvl(uint32_t* level);
  int32_t GetRndMuteState(bool* muted);
  int32_t SetRndMuteState(bool mute);
  int32_t GetCurrentOutDevInfo(char* name, uint32_t nameSize, char* id, uint32_t idSize);
  int32_t GetCapDevCnt(uint32_t* count);
  int32_t GetCapDevName(int32_t index, char* name, uint32_t nameSize, char* id, uint32_t idSize);
  int32_t SelCapDev(int32_t index);
  int32_t GetSelCapDev(uint32_t* index);
  int32_t GetDigtalCapDevVol(uint32_t* volume);
  int32_t SetDigtalCapDevVol(int32_t volume);
  int32_t GetCapDevLvl(uint32_t* level);
  int32_t GetCapMuteState(bool* muted);
  int32_t SetCapMuteState(bool mute);
  int32_t GetCurrentCapDevInfo(char* name, uint32_t nameSize, char* id, uint32_t idSize);
  bool GetCapDevState();
  bool GetRndDevState();
  int32_t StartMicCapture();
  int32_t StopMicCapture();
  int32_t StartSpeakerCapture();
  int32_t StopSpeakerCapture();
  int32_t GetHardwareOutDevVol(uint32_t* volume);
  int32_t SetHardwareOutDevVol(int32_t volume);
  int32_t GetHardwareCapDevVol(uint32_t* volume);
  int32_t SetHardwareCapDevVol(int32_t volume);
  int32_t GetCapMicBoost(bool* on);
  int32_t SetCapMicBoost(bool on);
  int32_t GetRenderSessionVolume(float* volume);
  int32_t GetRenderSessionMute(bool* mute);
  int32_t SetRenderSessionVolume(float volume);
  int32_t SetRenderSessionMute(bool mute);
  // The older systems' playout source volume (-1 on Vista and later).
  int32_t SetSrcWaveOutDev(uint32_t value);
  int32_t GetSrcWaveOutDev(uint32_t* value);

  // Device facts and options of the capture node.
  // Whether the capture device has a line input (0) or not (-1); needs both device nodes.
  int32_t CapDevOption38();
  int32_t CapDevOption47(int32_t mode);            // steps or switches the microphone boost
  int32_t CapDevOption57(uint32_t mode);           // the capture's virtual-gain mode
  int32_t SetVirtualMicGain(uint32_t volume);      // the capture's virtual gain
  int32_t GetCapDevInfo46(CaptureBoostInfo* out);  // keeps the boost level for the canceller
  // The device node's kind: its index in the kind list of its side, -1 unknown.
  int32_t GetCapDevType() const;
  int32_t GetRndDevType() const;
  // The device nodes' device flags (set when their endpoint changed).
  int32_t GetCapDevValue24() const;
  int32_t GetRndDevValue24() const;

  // Device changes: one registration for the layer above's receiver at a time. Stop and the
  // destructor withdraw it.
  int32_t RegisterDeviceNotify(IDeviceNotification* receiver);
  int32_t UnregisterDeviceNotify();

  // Loopback: the capture side records what the system plays. While held, requests are only
  // recorded; forced, the state reported is the device's.
  int32_t EnableLoopback(bool on);
  int32_t GetLoopbackState();
  int32_t SetLoopbackHold(bool hold);
  int32_t SetLoopbackForce(bool force);
  int32_t GetLoopbackLevel(uint32_t* level);

  // The processing nodes' parameters and reports.
  int32_t SetDspParam(const char* block, const char* name, float value, int32_t flag);
  int32_t GetDspInfo(const char* tag, void* buffer, int32_t size);
  int32_t GetDspVersion(char* text1, char* text2, int32_t length, PrepLevelRecord* levels);
  int32_t GetAecStatus(AecStatusReport* out);
  int32_t SetAecOption(const char* name, const void* value, int32_t size);
  int32_t GetAecOption(const char* name, void* value, int32_t size);
  // Kind 0 and 1: preferred capture and render devices; 4: a path record. -1 otherwise.
  int32_t InfoRecv(uint32_t kind, const DeviceListEntry* records, uint32_t count);
  int32_t GetEnergyReport();
  // ORs the nodes' report bits into the report; *out holds its second and third words.
  int32_t GetModuleReport(uint64_t* out);
  int32_t EnableSpatializer(bool on);
  bool IsEnableSpatializer();
  int32_t UpdateSpatializer();
  int32_t UpdateSpatializerXyz();

  int32_t SetAudioFormat(uint32_t rate, uint32_t channels);
  int32_t GetAudioFormat(uint32_t* rate, uint32_t* channels);

  // Codec and packets.
  int32_t SetCodec(uint32_t codec, bool flag);
  int32_t GetCodec(uint32_t* codec);
  int32_t SetBitRate(int32_t rate, bool flag);
  int32_t GetBitRate(uint32_t* rate);
  int32_t SetEncFrameCount(uint32_t frames, bool flag);
  // Kept for the layer above; the encoder chooses its own internal rate and complexity, so
  // both answer -1.
  int32_t SetInternalSampleRate(int32_t rate);
  int32_t SetComplexity(uint32_t complexity);
  int32_t internal_sample_rate() const { return internalRate_; }
  uint32_t complexity() const { return complexity_; }
  int32_t SetPacketSpan(int32_t ms);
  uint32_t packet_span_ms() const { return packetSpanMs_; }
  int32_t SetEncPacketLoss(int32_t percent, bool flag);
  int32_t GetEncPacketLoss(uint32_t* percent);
  int32_t SetRSPacketRedundance(uint32_t n, uint32_t m, bool flag);
  int32_t GetRSPacketRedundance(uint32_t* n, uint32_t* m);
  int32_t SetMergePacketMode(bool on);
  int32_t EnableEnergyReport(bool on);
  int32_t GetAudioEncAbility(uint8_t* buffer, int32_t size);
  int32_t GetAudioEncAbilityLen(uint32_t* out);
  int32_t GetAudioDecAbility(uint8_t* buffer, int32_t size);
  int32_t GetAudioDecAbilityLen(uint32_t* out);
  // The send queue's high-water value and the streams that the statistics cover.
  int32_t GetEngineStat(EngineStatRecord* out);
  // Zeroes kReservedStatBytes of `record`; 0.
  int32_t GetReservedStat(void* record);
  // A free text kept with the graph for the layer above (cut to kContextTextBytes - 1).
  int32_t SetContextText(const char* text);
  const std::string& context_text() const { return contextText_; }

  // Retransmission and jitter-buffer parameters from the server.
  int32_t UpdateRtt(uint32_t rttMs);
  int32_t EnableKeldArq(bool on);
  int32_t SetKeldArqParam(const KeldArqParam* param);
  int32_t SetKeldArqMode(uint32_t mode);
  // The layer above's request function in place of the topology's own (both must be given).
  int32_t SetArqCallbacks(ArqRequestFn function, void* user);
  int32_t GetArqStat(uint32_t* items, int32_t* count);
  int32_t GetJitterStat(uint32_t* items, int32_t* count);
  int32_t SetJitterMinDelay(uint32_t ms);
  int32_t SetJitterDelayParams(uint32_t initialCapMs, uint32_t maxDelayMs, uint32_t third);

  // Receive statistics.
  int32_t EnableRecvStat(bool on);
  bool IsRecvStatEnabled() const { return recvStatOn_.load(); }
  int32_t GetRecvStatCount(uint32_t* out);
  int32_t GetRecvStatSummary(uint32_t* items, int32_t* count);
  int32_t GetRecvStatList(uint32_t* items, int32_t* count, uint32_t* ratio);
  // The records of one sender.
  int32_t GetRecvStatListByUser(uint32_t low, uint32_t high, uint32_t* items, int32_t* count);

  // The published speech-break records: at most *count (the room of `out`) are copied, under
  // the statistics lock, and *count becomes the number copied.
  int32_t GetSpeechBreakInfo(SenderBreakRecord* out, int32_t* count);

  // The send side's frame counts for the current codec and span (applied by Start and by the
  // span and protection setters).
  void ApplyFrameCounts();

  // Node access for the engine and tests.
  CAutoEnc* encoder() const { return encoder_.get(); }
  CMOXEnc* packetiser() const { return packetiser_.get(); }
  CFECEncParser* fec_sender() const { return fecSender_.get(); }
  CNetSink* net_sink() const { return netSink_.get(); }
  CNetSrc* net_source() const { return netSource_.get(); }
  CMix* mixer() const { return mixer_.get(); }
  CTee* splitter() const { return splitter_.get(); }
  CPrep* prep() const { return prep_.get(); }
  CSpeexEC* echo_canceller() const { return echo_.get(); }
  CAudCapBase* capture() const { return capture_.get(); }
  CAudRndBase* render() const { return render_.get(); }
  CDmx* demux() const { return demux_.get(); }
  CJitter* jitter(uint32_t i) const { return streams_[i].jitter.get(); }
  CFECDecParser* fec_decoder(uint32_t i) const { return streams_[i].fec.get(); }
  CMOXDec* packet_decoder(uint32_t i) const { return streams_[i].decoder.get(); }
  RecvStatStore& recv_stats() { return *recvStats_; }

 private:
  struct Stream {
    std::unique_ptr<CFECDecParser> fec;
    std::unique_ptr<CMOXDec> decoder;
    std::unique_ptr<CJitter> jitter;
    std::unique_ptr<CAutoDec> autoDec;
  };
  class NackRoute;

  int32_t CreateParsers();
  int32_t ConnectParsers();
  int32_t ConnectTopo();
  // Adds every node to the graph and links them: the OR of the link results.
  int32_t LinkNodes(CParStrmType* engineType);
  int32_t LinkStream(uint32_t i, CTopoNode* demux, CTopoNode* mixer);
  void DestroyParsers();
  void RegisterMethods();
  void ClearRecvStats();
  int32_t RunSidePasses(uint32_t kindBit, bool start);
  int32_t ReapplyLoopback();
  int32_t SpatializerCheck(const char* missing);
  static int32_t ThreadEntry(void* self);
  void RunStatistics();
  void CollectSpeechBreaks();

  // IParEventSink: the events of the nodes (through the context).
  int32_t OnEvent(uint32_t event, uintptr_t a, uintptr_t b) override;
  // IBandWidthNotify: retransmission packets of the error-correction sender.
  int32_t SendArqRequestPacket(uint32_t length, const uint8_t* item) override;
  int32_t SendArqResendPacket(uint32_t length, const uint8_t* bytes) override;
  // The error-correction decoders' notices.
  static int32_t OnFecNotice(void* self, uint32_t event, void* a, void* b);
  // The receivers' own request function: each missing packet becomes one request that the
  // error-correction sender sends to the peer.
  static int32_t RequestRetransmission(uint32_t* senderLow, uint32_t* senderHigh, uint32_t* count,
                                       uint32_t* sequences, uint32_t reserved, void* self);

  const uint32_t featureMask_;
  int32_t creationResult_ = 0;
  std::atomic<ITopologyEvents*> events_{nullptr};

  DeviceEnumeratorPtr enumerator_;  // handed to both device nodes; destroyed after them
  std::unique_ptr<CNetSrc> netSource_;
  std::unique_ptr<CNetSink> netSink_;
  std::unique_ptr<CMix> mixer_;
  std::unique_ptr<CTee> splitter_;
  std::unique_ptr<CDmx> demux_;
  std::unique_ptr<CAudCapBase> capture_;
  std::unique_ptr<CAudRndBase> render_;
  std::unique_ptr<CPrep> prep_;
  std::unique_ptr<CAuxInMix> auxMixer_;
  std::unique_ptr<CAutoEnc> encoder_;
  std::unique_ptr<CMOXEnc> packetiser_;
  std::unique_ptr<CFECEncParser> fecSender_;
  std::unique_ptr<CSpeexEC> echo_;
  std::vector<Stream> streams_;
  std::vector<std::unique_ptr<NackRoute>> nackRoutes_;

  RecvStatStorePtr recvStats_;
  EncodeAbility encAbility_;

  bool initialized_ = false;
  std::atomic<bool> started_{false};
  uint32_t startedAtMs_ = 0;

  CKYBLock micLock_;
  bool micOn_ = false;
  std::atomic<bool> speakerOn_{false};
  std::atomic<bool> nsOn_{false};
  std::atomic<bool> ecOn_{false};
  std::atomic<bool> recvStatOn_{true};

  uint32_t rate_ = kEngineRateHz;
  uint32_t channels_ = kEngineChannels;
  bool formatChanged_ = true;

  uint32_t codec_ = 0;
  uint32_t packetSpanMs_ = kFrameSpanMs;
  int32_t bitRate_ = 0;
  int32_t lossPercent_ = 0;
  uint32_t rsN_ = 0, rsM_ = 0;
  int32_t internalRate_ = 0;
  uint32_t complexity_ = 0;

  CSysThread thread_;
  std::atomic<bool> threadStop_{false};
  DeviceEvent wake_;  // also signalled by the render device when its endpoint changes
  CKYBLock statsLock_;
  SpeechBreakStats breaks_;  // under statsLock_
  std::atomic<uint32_t> hardwareCapVolume_{0};
  std::atomic<float> captureDeviceInfo_{-1.0f};
  bool windowsXp_ = false;
  DeviceChangeWatch deviceChanges_;
  IDeviceNotification* deviceReceiver_ = nullptr;  // while deviceChanges_ is active
  std::string contextText_;
  std::atomic<bool> loopbackRequested_{false};
  std::atomic<bool> loopbackHold_{false};
  std::atomic<bool> loopbackForce_{false};
  uint32_t moduleReport_[3] = {};  // under statsLock_
};
