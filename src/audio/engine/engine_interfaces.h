// The interfaces through which the layers above drive the audio engine. The engine's entry
// interface, CKELDInstance, answers each of the others by id string; every id answers an
// object of its own. The pointers stay valid for the life of the process; once the engine they
// belong to is destroyed every operation answers 0x80000001 (false for the yes/no ones), and a
// call in progress keeps the engine alive until it returns.
//
// Called on the layer above's task thread and on host threads; the engine serialises start,
// stop and device selection itself.
#pragma once

#include <cstdint>

#include "audio/graph/feature_config.h"
#include "audio/graph/parser.h"
#include "audio/packet/arq/arq_notify.h"
#include "audio/packet/arq/arq_param.h"
#include "audio/packet/send/net_sink.h"

class IDeviceNotification;
struct AecStatusReport;
struct DeviceListEntry;
struct PrepLevelRecord;
struct SenderBreakRecord;

// Notifications of the engine, implemented above it.
inline constexpr uint32_t kNotifyStreamState = 1;
inline constexpr uint32_t kNotifyMemberVoice = 2;
inline constexpr uint32_t kNotifyOwnVoice = 3;
inline constexpr uint32_t kNotifyCaptureNoData = 4;
inline constexpr uint32_t kNotifyCaptureTooLittle = 5;
inline constexpr uint32_t kNotifyEngineReady = 6;
inline constexpr uint32_t kNotifyEngineStarted = 7;

class CSpeechNotify {
 public:
  virtual int32_t OnEvent(uint32_t event, uint32_t param1, uint32_t param2) = 0;

 protected:
  ~CSpeechNotify() = default;
};

inline constexpr uint32_t kDeviceInfoTextBytes = 512;
// A device's name and id, each zero-terminated.
struct DeviceInfoRecord {
  char name[kDeviceInfoTextBytes];
  char id[kDeviceInfoTextBytes];
};
static_assert(sizeof(DeviceInfoRecord) == 1024);

// Device states of GetMicState and GetSpeakerState.
inline constexpr uint32_t kDeviceWorking = 0;
inline constexpr uint32_t kDeviceSwitchedOff = 1;
inline constexpr uint32_t kDeviceFailed = 2;
inline constexpr uint32_t kDeviceNotStarted = 3;

class CSpeakerControl {
 public:
  virtual int32_t GetDeviceCount(uint32_t* count) = 0;
  virtual int32_t GetDeviceName(int32_t index, DeviceInfoRecord* record) = 0;
  virtual int32_t SelectDevice(int32_t index) = 0;
  virtual int32_t GetVolume(uint32_t* volume) = 0;
  virtual int32_t SetVolume(int32_t volume) = 0;
  virtual int32_t GetLevel(uint32_t* level) = 0;
  virtual int32_t GetMuteState(bool* muted) = 0;
  virtual int32_t SetMuteState(bool mute) = 0;
  virtual int32_t GetCurrentDeviceInfo(DeviceInfoRecord* record) = 0;
  // The endpoint volume of the system, 0 to 65535.
  virtual int32_t GetHardwareVolume(uint32_t* volume) = 0;
  virtual int32_t SetHardwareVolume(int32_t volume) = 0;
  // This process's session of the render endpoint.
  virtual int32_t GetRenderSessionVolume(float* volume) = 0;
  virtual int32_t GetRenderSessionMute(bool* mute) = 0;
  virtual int32_t SetRenderSessionVolume(float volume) = 0;
  virtual int32_t SetRenderSessionMute(bool mute) = 0;

 protected:
  ~CSpeakerControl() = default;
};

class CMicControl {
 public:
  virtual int32_t GetDeviceCount(uint32_t* count) = 0;
  virtual int32_t GetDeviceName(int32_t index, DeviceInfoRecord* record) = 0;
  virtual int32_t SelectDevice(int32_t index) = 0;
  virtual int32_t GetVolume(uint32_t* volume) = 0;
  virtual int32_t SetVolume(int32_t volume) = 0;
  virtual int32_t GetLevel(uint32_t* level) = 0;
  virtual int32_t GetMuteState(bool* muted) = 0;
  virtual int32_t SetMuteState(bool mute) = 0;
  virtual int32_t GetCurrentDeviceInfo(DeviceInfoRecord* record) = 0;
  // The device's own volume, 0 to 65535.
  virtual int32_t GetHardwareVolume(uint32_t* volume) = 0;
  virtual int32_t SetHardwareVolume(int32_t volume) = 0;
  virtual int32_t GetMicBoost(bool* on) = 0;
  virtual int32_t SetMicBoost(bool on) = 0;

 protected:
  ~CMicControl() = default;
};

// The reserved statistics record: five values and a list of `count` further values.
inline constexpr uint32_t kReservedStatItems = 20;
struct ReservedStat {
  uint32_t values[5];
  uint32_t count;
  uint32_t items[kReservedStatItems];
};
static_assert(sizeof(ReservedStat) == 104);

// "keld_mox": the control interface.
class CSpeechEngine {
 public:
  virtual int32_t SetNotify(CSpeechNotify* notify) = 0;
  virtual int32_t SetNetworkSink(CNetworkSink* sink) = 0;
  virtual int32_t SetUserID(uint32_t low, uint32_t high) = 0;
  virtual int32_t SetPacketSpan(int32_t ms) = 0;
  virtual int32_t StartEngine() = 0;
  virtual int32_t StopEngine() = 0;
  virtual int32_t SetAudioFormat(uint32_t rate, int32_t channels) = 0;
  virtual int32_t SetCodec(uint32_t codec, bool flag) = 0;
  virtual int32_t SetBitRate(int32_t rate, bool flag) = 0;
  virtual int32_t SetEncFrameCount(uint32_t frames, bool flag) = 0;
  virtual int32_t SetEncPacketLoss(int32_t percent, bool flag) = 0;
  virtual int32_t SetRSPacketRedundance(uint32_t n, uint32_t m, bool flag) = 0;
  virtual int32_t GetSpeakerControl(CSpeakerControl** out) = 0;
  virtual int32_t GetMicControl(CMicControl** out) = 0;
  virtual int32_t EnableMic(bool enable) = 0;
  virtual bool IsMicEnabled() = 0;
  virtual int32_t EnableSpeaker(bool enable) = 0;
  virtual bool IsSpeakerEnabled() = 0;
  virtual uint32_t GetMicState() = 0;
  virtual uint32_t GetSpeakerState() = 0;
  virtual int32_t ReceiveNetPacket(const uint8_t* data, uint32_t length) = 0;
  virtual int32_t ReceiveNetPacketFromUser(const uint8_t* data, uint32_t length, uint32_t userLow,
                                           uint32_t userHigh, uint32_t playDelay,
                                           uint32_t captureTime, uint32_t sendSequence) = 0;
  virtual int32_t ReceiveEOS(uint32_t userLow, uint32_t userHigh) = 0;
  // The end of one received stream, named by its stream id.
  virtual int32_t ReceiveEOS(uint32_t streamId) = 0;
  virtual int32_t EnableVAD(bool enable) = 0;
  virtual int32_t EnableEC(bool enable) = 0;
  virtual int32_t EnableNS(bool enable) = 0;
  virtual int32_t EnableAGC(bool enable) = 0;
  virtual bool IsVADEnabled() = 0;
  virtual bool IsECEnabled() = 0;
  virtual bool IsNSEnabled() = 0;
  virtual bool IsAGCEnabled() = 0;
  virtual int32_t ResetAGC() = 0;
  virtual bool GetCapDevState() = 0;
  virtual bool GetRndDevState() = 0;
  // Loopback of the capture device (the system's playback recorded in place of the
  // microphone); distinct from "keld_loopback", which hears the own voice.
  virtual int32_t EnableLoopback(bool enable) = 0;
  virtual int32_t GetLoopbackState() = 0;
  virtual int32_t SetLoopbackHold(bool hold) = 0;
  virtual int32_t SetLoopbackForce(bool force) = 0;
  virtual int32_t GetAudioEncAbility(uint8_t* buffer, int32_t size) = 0;
  virtual int32_t GetAudioEncAbilityLen(uint32_t* out) = 0;
  virtual int32_t GetAudioDecAbility(uint8_t* buffer, int32_t size) = 0;
  virtual int32_t GetAudioDecAbilityLen(uint32_t* out) = 0;
  virtual int32_t GetRecvStatCount(uint32_t* out) = 0;
  virtual int32_t EnableRecvStat(bool enable) = 0;
  virtual bool IsRecvStatEnabled() = 0;
  virtual int32_t GetRecvStatSummary(uint32_t* items, int32_t* count) = 0;
  virtual int32_t SetProperty(const PropertyHeader* record) = 0;
  virtual bool IsStarted() = 0;
  // The receiver of the system's device changes, called on the system's notification thread
  // until it is withdrawn (also by StopEngine). A second one replaces the first.
  virtual int32_t RegisterDeviceNotify(IDeviceNotification* receiver) = 0;
  // -1 when none is registered.
  virtual int32_t UnregisterDeviceNotify() = 0;
  // Whether the capture device has a line input: 0 yes, -1 no.
  virtual int32_t CapDevOption38() = 0;
  // Accepted for the network sink, which takes nothing from them.
  virtual int32_t NetSinkReserved(uint32_t a, uint32_t b, uint32_t c, uint32_t d) = 0;
  virtual int32_t GetReservedStat(ReservedStat* record) = 0;
  // 0 for a non-null pointer, else 0x80000001.
  virtual int32_t CheckArg(const void* pointer) = 0;
  // The debug dumps of the capture processing (input and data) and of the mix.
  virtual int32_t EnableInputDump(bool enable) = 0;
  virtual int32_t EnableOutputDump(bool enable) = 0;
  virtual int32_t EnableDataDump(bool enable) = 0;
  virtual int32_t SetupOutputDump(const char* first, const char* second, const char* third) = 0;
  // A free text kept with the graph (cut to 259 characters).
  virtual int32_t SetCtxText(const char* text) = 0;
  // The discontinuous-transmission and full-band switches of the room server's audio
  // parameters. Accepted, and without effect: this engine's encoders keep their own settings.
  virtual int32_t EnableDTX(bool enable) = 0;
  virtual int32_t EnableFB(bool enable) = 0;

 protected:
  ~CSpeechEngine() = default;
};

// "keld_codec_config".
class CKELDCodecConfig {
 public:
  virtual int32_t SetInternalSampleRate(int32_t rate) = 0;
  virtual int32_t SetComplexity(uint32_t complexity) = 0;

 protected:
  ~CKELDCodecConfig() = default;
};

// "keld_JitterInfo".
class CKELDJitterCtrl {
 public:
  virtual int32_t GetRecvStatCount(uint32_t* out) = 0;
  // The receive statistics' jitter figures; `count` holds the room of `items` and gets the
  // number written.
  virtual int32_t GetJitterStat(uint32_t* items, int32_t* count) = 0;
  virtual int32_t SetJitterMinDelay(uint32_t ms) = 0;
  virtual int32_t SetJitterDelayParams(uint32_t initialCapMs, uint32_t maxDelayMs,
                                       uint32_t third) = 0;

 protected:
  ~CKELDJitterCtrl() = default;
};

// "keld_arq".
class CKELDArq {
 public:
  virtual int32_t UpdateRtt(uint32_t rttMs) = 0;
  virtual int32_t EnableKeldArq(bool enable) = 0;
  virtual int32_t SetKeldArqParam(const KeldArqParam* param) = 0;
  virtual int32_t SetKeldArqMode(uint32_t mode) = 0;
  virtual int32_t GetArqStatCount(uint32_t* out) = 0;
  // The receive statistics' retransmission figures, as GetJitterStat.
  virtual int32_t GetArqStat(uint32_t* items, int32_t* count) = 0;
  // Replaces the engine's own request function of every receive stream: from then on the
  // function gets each list of missing packets (sender words, count, sequence numbers, 0, user)
  // and asks for them itself; a function without `user` is ignored. A null function gives the
  // streams the engine's own back, and returns once no call of the old one is in progress.
  virtual int32_t SetArqCallbacks(ArqRequestFn function, void* user) = 0;

 protected:
  ~CKELDArq() = default;
};

// "keld_fecconfig".
class CKELDFecConfig {
 public:
  virtual int32_t SetMergePacketMode(bool enable) = 0;

 protected:
  ~CKELDFecConfig() = default;
};

// "keld_enable_speaker_by_id".
class CKELDEnableSpeakerByUid {
 public:
  virtual int32_t EnableSpeakerByUid(bool enable, uint32_t low, uint32_t high) = 0;
  virtual int32_t WhiteListClearAudioRecvState(const uint32_t* lows, const uint32_t* highs,
                                               uint32_t count) = 0;

 protected:
  ~CKELDEnableSpeakerByUid() = default;
};

// "keld_methods": the topology's named methods.
class CKELDMethods {
 public:
  virtual int32_t call_method_name(const char* name, void* data, uint32_t size) = 0;
  virtual int32_t call_method_id(uint32_t id, void* data, uint32_t size) = 0;

 protected:
  ~CKELDMethods() = default;
};

// "keld_rsfec": receive statistics.
class CKELDRsFEC {
 public:
  virtual int32_t GetRecvStatCount(uint32_t* out) = 0;
  virtual int32_t GetRecvStatList(uint32_t* items, int32_t* count, uint32_t* ratio) = 0;
  virtual int32_t GetRecvStatListByUser(uint32_t low, uint32_t high, uint32_t* items,
                                        int32_t* count) = 0;

 protected:
  ~CKELDRsFEC() = default;
};

// "keld_SpeechBreakDetect": the speech-break records of the senders heard, published every 4 s.
class CKELDSpeechBreakDetect {
 public:
  // *count holds the room of `records` and gets the number written (none without a graph).
  virtual int32_t GetSpeechBreakInfo(SenderBreakRecord* records, int32_t* count) = 0;

 protected:
  ~CKELDSpeechBreakDetect() = default;
};

// "keld_ModuleReport": the nodes' error and status bits, packed into two words.
class CKELDModuleReport {
 public:
  virtual int32_t GetModuleReport(uint64_t* out) = 0;

 protected:
  ~CKELDModuleReport() = default;
};

// "keld_apv": the capture level while the capture device records the playback, and the
// playout source volume of systems older than Vista (-1 on later ones).
class CKELDHookSystemVolume {
 public:
  virtual int32_t GetLoopbackLevel(uint32_t* level) = 0;
  virtual int32_t SetSrcWaveOutDev(uint32_t value) = 0;
  virtual int32_t GetSrcWaveOutDev(uint32_t* value) = 0;

 protected:
  ~CKELDHookSystemVolume() = default;
};

// "keld_ios_audio_route": audio routes are a mobile notion; every call answers -1.
class CKELDiOSAudioRoute {
 public:
  virtual int32_t SetAudioRoute(uint32_t route) = 0;
  virtual int32_t SetAudioRouteOption(uint32_t a, uint32_t b) = 0;

 protected:
  ~CKELDiOSAudioRoute() = default;
};

// "keld_InfoRecv": device lists and path records from the configuration.
class CKELDInfoRecv {
 public:
  // -1 once the engine has been uninitialised.
  virtual int32_t InfoRecv(uint32_t kind, const DeviceListEntry* records, uint32_t count) = 0;

 protected:
  ~CKELDInfoRecv() = default;
};

// "keld_AecInfo".
class CKELDAecCtrl {
 public:
  virtual int32_t GetAecStatus(AecStatusReport* out) = 0;
  virtual int32_t SetAecOption(const char* name, const void* value, int32_t size) = 0;
  virtual int32_t GetAecOption(const char* name, void* value, int32_t size) = 0;

 protected:
  ~CKELDAecCtrl() = default;
};

// "keld_DSPctrl": parameters and reports of pre-processing and the mixer.
class CKELDDSPCtrl {
 public:
  virtual int32_t SetDspParam(const char* block, const char* name, float value, int32_t flag) = 0;
  // 0 when answered, 1 when not.
  virtual int32_t GetDspInfo(const char* tag, void* buffer, int32_t size) = 0;
  virtual int32_t GetDspVersion(char* text1, char* text2, int32_t length,
                                PrepLevelRecord* levels) = 0;

 protected:
  ~CKELDDSPCtrl() = default;
};

// "keld_loopback": hearing the own voice through the speakers.
class CKELDLoopback {
 public:
  // True when the switch took.
  virtual bool EnableLoopback(bool enable) = 0;
  virtual bool IsLoopbackEnabled() = 0;
  virtual int32_t GetLoopbackRingBytes() = 0;
  virtual int32_t GetLoopbackBufferedBytes() = 0;

 protected:
  ~CKELDLoopback() = default;
};

// "keld_spatializer": not supported by this graph; the calls only check it.
class CKELDSpatializer {
 public:
  virtual int32_t EnableSpatializer(bool enable) = 0;
  virtual bool IsEnableSpatializer() = 0;
  virtual int32_t UpdateSpatializer() = 0;
  virtual int32_t UpdateSpatializer_xyz() = 0;

 protected:
  ~CKELDSpatializer() = default;
};

// "keld_energyreport": the encoder stamps each packet with its input's RMS level.
class CKELDEnergyReport {
 public:
  virtual int32_t EnableEnergyReport(bool enable) = 0;
  virtual int32_t GetEnergyReport() = 0;

 protected:
  ~CKELDEnergyReport() = default;
};

// The engine's entry interface.
class CKELDInstance {
 public:
  // 0 and the interface; 0x80000001 for a null out (nothing written) or a null id (out set to
  // null); 0x80000006 for an id the engine does not offer.
  virtual int32_t GetInterface(const char* id, void** out) = 0;

  // The one engine of the process: `mode` is the scene (0 to 8); null above 8. Counted.
  static CKELDInstance* CreateInstance(uint32_t mode);
  static void DestroyInstance(CKELDInstance* instance);

 protected:
  ~CKELDInstance() = default;
};
