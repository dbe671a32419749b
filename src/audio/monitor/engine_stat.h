// The engine's process-wide statistics: the engine, its controllers, the topology and the nodes
// report formats, levels, device and stream states, decoder channels and jitter targets into
// it, and the layers above read it through CKELDEngieStatInterface, mainly as one multi-line
// statistics text for quality tips and logs.
//
// Reporters run on the node threads, the task thread and the engine's callers. Each value is a
// single word or a small record written as a whole (the words are atomics where one thread
// writes and another reads); the text is built on the reader's thread. The jitter-target map
// has its own lock, because the jitter nodes of several streams write it while the text reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "audio/graph/signal.h"
#include "platform/os/clock.h"
#include "platform/os/lock.h"

// The engine's run states.
enum EngineRunState : int32_t {
  E_UNKOWN = 0,
  E_CREATE,
  E_INIT,
  E_START,
  E_PAUSE,
  E_RESUME,
  E_STOP,
  E_UNINIT,
  E_DESTROY,
};

// Where a PCM format is reported (onReportPCMStrmType).
enum PcmReportPoint : uint32_t {
  kPcmPointMixer = 4,
  kPcmPointCapture = 5,
  kPcmPointPlayout = 6,
  kPcmPointEncoderInput = 7,
};

constexpr int32_t kEngineDecoderChannels = 20;
constexpr int32_t kEngineStatTextBytes = 4096;
constexpr int32_t kDeviceNameBytes = 512;
constexpr uint32_t kEngineStatFailure = 0xFFFFFFFF;
constexpr uint64_t kSendLevelHoldMs = 200;

struct StatPcmFormat {
  int32_t rateHz = 0;
  int32_t channels = 0;
};

// A format that the device and graph threads report while the host's thread reads it.
class StatPcmFormatWord {
 public:
  void operator=(StatPcmFormat f) {
    rateHz_.store(f.rateHz, std::memory_order_relaxed);
    channels_.store(f.channels, std::memory_order_relaxed);
  }
  int32_t rateHz() const { return rateHz_.load(std::memory_order_relaxed); }
  int32_t channels() const { return channels_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> rateHz_{0}, channels_{0};
};

struct DecoderChannel {
  int32_t codecType = -1;
  int32_t rateHz = -1;  // the decoder node's output format
  int32_t channels = -1;
  uint64_t userId = 0;
  bool entered = false;
  bool syncValid = true;
  uint32_t lastPlayCaptureTimestamp = 0;
  uint32_t lastPlaySystemTimestamp = 0;
  uint32_t level = 0;                 // peak absolute sample of the user's last decoded frame
  bool talking = false;               // a packet came after the last end of stream
  uint32_t endOfStreamTimestamp = 0;  // header time stamp of the last end of stream
  int32_t jitterDelayMs = 0;          // the user's jitter buffer: decoder delay and buffered audio
};

// The playout delay of the jitter buffers (ms), as the last one reported it, and the sum of all
// reports.
struct JitterDelayWords {
  int32_t currentMs = 0;
  uint64_t accumulatedMs = 0;
};

// What the session's statistics read of the engine's state (getAudioEngineInfo). The session
// numbers the values 1 to 17 in this order; where the engine gives a value no meaning it is 0.
inline constexpr int32_t kEngineInfoDecoders = 6;
struct AudioEngineInfo {
  uint32_t audioCategory = 0;  // 1: the audio session's category (this system has none)
  uint8_t value2 = 0;          // 2 to 10: no meaning in this engine
  uint32_t value3 = 0;
  uint32_t value4 = 0;
  uint8_t value5 = 0;
  uint8_t value6 = 0;
  uint32_t value7 = 0;
  uint32_t value8 = 0;
  uint32_t value9 = 0;
  uint32_t value10 = 0;
  uint32_t encoderRateHz = 0;    // 11
  uint32_t encoderChannels = 0;  // 12
  uint32_t encoderCodec = 0;     // 13: the stream type code, 0 without an encoder
  uint32_t encoderBitRate = 0;   // 14: bits/s
  uint8_t value15 = 0;           // 15, 16: no meaning in this engine
  uint32_t value16 = 0;
  uint32_t playDelayMs = 0;  // 17: the jitter buffer's playout delay
  // The entered decoder channels in index order; the arrays list the first six.
  uint32_t decoderCount = 0;
  uint32_t decoderCodec[kEngineInfoDecoders] = {};
  uint32_t decoderRateHz[kEngineInfoDecoders] = {};
  uint32_t decoderChannels[kEngineInfoDecoders] = {};
  uint32_t decoderUserLow[kEngineInfoDecoders] = {};
  uint32_t decoderUserHigh[kEngineInfoDecoders] = {};
};

// A node that contributes its own lines to the statistics text (the network sink and source,
// the data observer). Called on the text reader's thread.
class IStatTextSource {
 public:
  // Appends at most `room` - 1 characters and a terminator to `out`; the characters written.
  virtual int32_t AppendStatText(char* out, int32_t room) = 0;

 protected:
  ~IStatTextSource() = default;
};

// The values that the engine, the devices and the processing nodes write straight into the
// statistics for its text; each names what the text's label shows. The node threads write them
// while the reader's thread builds the text, so every word is an atomic; the texts are written
// once, when the engine is made.
template <typename T>
using StatWord = std::atomic<T>;
struct EngineStatFacts {
  const char* version = "2.5.11.\"d41e66f0\"";
  char osName[64] = "Windows";
  char osVersion[64] = "";
  StatWord<bool> lowMachine = false, win10 = false, modelA = false, modelB = false;
  StatWord<int32_t> captureManager = 0, captureChannels = 0, renderManager = 0, renderChannels = 0;
  StatWord<int32_t> mValue = 0, sValue = 0;  // capture and render device start counts
  StatWord<bool> ioAdapter = false, agcAdapter = false, highQuality = false, msReset = false;
  StatWord<int32_t> cpValue = 0, lrValue = 0, mrValue = 0;  // capture, loopback and mix routes
  StatWord<int32_t> outputKind = 2, inputKind = 0, externalOutputKind = -1;
  StatWord<int32_t> bypass = 0, captureValue = 0, eValue = 0;
  StatWord<float> ioBufferSeconds = 0.0f, inputGain = 1.0f;
  StatWord<uint32_t> firstPlayMs = 0;
  // When the devices were ready: ms since the engine was made, and since it was started.
  StatWord<uint32_t> deviceStartingMs = 0, deviceTotalMs = 0;
  // Indexes into their names, -1 unknown.
  StatWord<int32_t> micOrientation = -1, micPolarPattern = -1;
  StatWord<bool> recordPermission = true, streamSwitch = false;
  StatWord<int32_t> plcKind = 0;
  StatWord<bool> hardwareAec = false, softwareAec = false, agc = false, ns = false, vad = false;
  StatWord<int32_t> exSetAec = -1;
  StatWord<int32_t> softwareAecValues[6] = {-1, -1, -1, -1, -1, -1};
  StatWord<float> agcDb[4] = {-1.0f, -1.0f, -1.0f, -1.0f};  // G, N, M, E
  StatWord<int32_t> rnnValue = -1;
  StatWord<float> captureGain = 1.0f, playoutGain = 1.0f;
  StatWord<int32_t> captureDelayMs = 0;
  StatWord<bool> jack = false, jack35mm = false;
  StatWord<bool> mixRoute = false;  // received audio is mixed into the route
  StatWord<bool> howling = false;
  StatWord<int32_t> howlingValue = -1;
  StatWord<uint32_t> captureHardwareVolume = 0, captureDigitalVolume = 0;
  StatWord<uint32_t> playoutHardwareVolume = 0, playoutDigitalVolume = 0;
  StatWord<bool> middleware = false, path3d = false, spatializer = false;
  StatWord<uint32_t> prepInMs = 0, auxInMs = 0, echoInMs[2] = {0, 0};  // node input times
  // The jitter buffer's ten figures.
  StatWord<int32_t> jitter[9] = {};  // PFnd Least Target Filter CurBuf Acce Preem Plc Loss (ms)
  StatWord<int32_t> jitterFec = 0;
  // The device nodes' reports: the operation trace bits at their last stop, whether the
  // computer is a laptop (set by the engine), whether the capture endpoint is a 3.5 mm
  // microphone, and the speaker endpoint's volume range (minimum, maximum, step, dB).
  StatWord<uint32_t> captureTraceBits = 0, renderTraceBits = 0;
  StatWord<bool> laptop = false, captureIs35mmMic = false;
  StatWord<float> endpointVolumeRangeDb[3] = {0.0f, 0.0f, 0.0f};
  StatWord<IStatTextSource*> sendStats = nullptr;
  StatWord<IStatTextSource*> receiveStats = nullptr;
  StatWord<IStatTextSource*> observerState = nullptr;
};

// What the reader's interface sees. Fetched by its id from the engine.
class CKELDEngieStatInterface {
 public:
  // Builds the statistics text into `text` (cleared first, `size` bytes); the text's length,
  // or 0 when the report is off, the text is empty or it does not fit.
  virtual int32_t getAudioEngineStat(char* text, int32_t size) = 0;
  // 0 and the engine's state in *record; kEngineStatFailure for a null record.
  virtual uint32_t getAudioEngineInfo(AudioEngineInfo* record) = 0;
  virtual uint32_t getAudioSynChroInfoReport(uint32_t uinLo, uint32_t uinHi,
                                             uint32_t* lastPlayMeCapTimeStamp,
                                             uint32_t* lastPlaySysTimeStamp) = 0;
  virtual uint32_t GetDecChannelValue(uint32_t uinLo, uint32_t uinHi) = 0;
  virtual uint32_t GetSendStreamLevel() = 0;
  virtual uint32_t GetMicOnSeconds() = 0;
  virtual uint32_t setRecvMixStrmCnt(int32_t count) = 0;
  virtual int32_t getRecvMixStrmCnt() = 0;
  virtual uint32_t setInterruptOwner(int32_t owner) = 0;
  virtual uint32_t setSpeakerStreamType(uint32_t type) = 0;
  virtual uint32_t EnableRnn(bool enable) = 0;
  virtual uint32_t EnableNetStream(bool enable) = 0;
  virtual uint32_t MuteEngineOutput(bool mute) = 0;
  // Stores the voice-message capture flag (0 or 1) that the layers above keep for the engine.
  virtual uint32_t SetPttCaptureMode(uint8_t mode) = 0;

 protected:
  ~CKELDEngieStatInterface() = default;
};

class CKELDEngineStat final : public CKELDEngieStatInterface {
 public:
  // The process-wide instance: created by the engine's constructor, destroyed by its
  // destructor; both under the instance lock. GetInstance is null outside that span.
  static CKELDEngineStat* CreateInstance(IClock& clock = SystemClock());
  static void DestroyEngineStatInstance();
  static CKELDEngineStat* GetInstance();

  explicit CKELDEngineStat(IClock& clock);

  // The reader's interface.
  int32_t getAudioEngineStat(char* text, int32_t size) override;
  uint32_t getAudioEngineInfo(AudioEngineInfo* record) override;
  uint32_t getAudioSynChroInfoReport(uint32_t uinLo, uint32_t uinHi,
                                     uint32_t* lastPlayMeCapTimeStamp,
                                     uint32_t* lastPlaySysTimeStamp) override;
  uint32_t GetDecChannelValue(uint32_t uinLo, uint32_t uinHi) override;
  uint32_t GetSendStreamLevel() override;
  uint32_t GetMicOnSeconds() override;
  uint32_t setRecvMixStrmCnt(int32_t count) override;
  int32_t getRecvMixStrmCnt() override { return recvMixStreams_; }
  uint32_t setInterruptOwner(int32_t owner) override;
  uint32_t setSpeakerStreamType(uint32_t type) override;
  uint32_t EnableRnn(bool enable) override;
  uint32_t EnableNetStream(bool enable) override;
  uint32_t MuteEngineOutput(bool mute) override;
  uint32_t SetPttCaptureMode(uint8_t mode) override;

  // Reporters.
  void OnReportEngineRunState(int32_t state);
  void OnReportCurrentScene(int32_t scene);
  void onReportPCMStrmType(uint32_t point, uint32_t rateHz, uint32_t channels);
  void onReportEncCodecType(int32_t codecType);
  void onReportDecCodecType(uint64_t userId, int32_t codecType);
  // The decoder node's output format, written into every decoder channel and as the current one.
  void onReportDecFormat(int32_t codecType, int32_t rateHz, int32_t channels);
  void onReportDecLevel(uint64_t userId, uint32_t level);
  // The sender capture time (ms) of the frame a user's jitter buffer just played, and the tick
  // it was played at, for the synchronisation report.
  void onReportPlayTimestamps(uint64_t userId, uint32_t captureMs, uint32_t tickMs);
  // A received packet of a user (the demultiplexer): an end of stream ends the talk, a later
  // packet starts it again.
  void onReportTalkPacket(uint64_t userId, bool endOfStream, uint32_t timestamp);
  // The largest meter value of the last 2 seconds of the capture and of the playout device.
  void onReportDevMeter(int16_t value) { captureMeterValue_.store(value); }
  void onReportRndMeter(int16_t value) { playoutMeterValue_.store(value); }
  int16_t CaptureMeterValue() const { return captureMeterValue_.load(); }
  int16_t PlayoutMeterValue() const { return playoutMeterValue_.load(); }
  void IndevMeter(int16_t a, int16_t b, int16_t c, int16_t d, int16_t e);
  void OutdevMeter(int16_t a, int16_t b, int16_t c, int16_t d, int16_t e);
  void onReportMicStat(bool on);
  void onReportSpeakerStat(bool on);
  void onReportLoopbackState(bool on);
  void onReportEnginePause(bool paused);
  void onReportTargetJitterMs(uint64_t userId, int32_t ms);
  int32_t GetTargetJitterMs(uint64_t userId);
  void addDeleteDecChannel(int32_t index, bool enter, uint64_t userId);
  void SetRouteChangeRecvNetStream(bool receiving);
  // False while the output device is being switched (between the two calls above): the jitter
  // buffers take no packets then.
  bool ReceiveEnabled() const { return receiveEnabled_.load(); }
  // A jitter buffer's delay (ms): the current delay, in the text's copy and the engine
  // information's, and the accumulator; onReportChannelJitterDelay also the user's channel.
  void onReportJitterDelay(int32_t ms);
  void onReportChannelJitterDelay(uint64_t userId, int32_t ms);
  JitterDelayWords JitterDelay() const { return {jitterDelayMs_.load(), jitterDelaySumMs_.load()}; }
  // The delay of the codec decoder behind the jitter buffers (ms).
  void onReportDecoderDelay(int32_t ms) { decoderDelayMs_.store(ms); }
  int32_t DecoderDelayMs() const { return decoderDelayMs_.load(); }
  // The rate and channels of the decoder a user's jitter buffer created.
  void onReportDecChannelFormat(uint64_t userId, int32_t rateHz, int32_t channels);
  // True once after the receive route changed while receiving: the first jitter buffer to see
  // a packet afterwards restarts its stream and clears the flag.
  bool HasResetJitter() { return routeChanged_.exchange(false); }
  void OnReportEverSetHardwareMicVol();
  // Records when the topology was made; logs "MOXTopo Create true".
  void OnReportMOXTopoCreate();
  bool IsTopologyCreated() const { return topologyCreated_.load(); }
  // Milliseconds since the topology was created (since construction before that).
  uint32_t MsSinceTopologyCreated() const;
  // Copies the engine instance's reference count and address, which the text shows.
  void UpdateEngineRef(int32_t referenceCount, const void* engine);
  // The peak of the frame just sent; renews the reset tick, so the level holds while frames flow.
  void SetSendStreamLevel(uint32_t level);
  void EnableEngineStatReport(bool enable);
  void SetSelectedDevices(const std::string& mic, int32_t micIndex, bool micDefault,
                          const std::string& speaker, int32_t speakerIndex, bool speakerDefault);

  // The render device restarted: the capture node starts a new timeline at its next frame.
  void OnReportRndDevReset(bool reset) { renderDeviceReset_.store(reset); }
  bool RenderDeviceReset() const { return renderDeviceReset_.load(); }

  // Readers for the nodes.
  int32_t RunState() const { return runState_; }
  int32_t Scene() const { return scene_; }
  bool TakeSceneSwitched() { return sceneSwitched_.exchange(false); }
  bool NetStreamEnabled() const { return netStream_; }
  bool RnnEnabled() const { return rnn_; }
  bool EngineOutputMuted() const { return muteOutput_; }
  uint8_t PttCaptureMode() const { return pttCapture_; }
  bool IsBluetoothOutput() const;
  DecoderChannel Channel(int32_t index) const;
  int32_t EncoderBitRate() const { return encBitRate_; }
  void SetEncoderBitRate(int32_t bitsPerSecond) { encBitRate_ = bitsPerSecond; }

  // Written directly by the engine and the nodes; read when the text is built.
  EngineStatFacts facts;

  // The playout delay in ms, emitted by the jitter buffer when it changes.
  Signal<int32_t> playoutDelayChanged;

 private:
  static const char* CodecName(int32_t codecType);
  static const char* RunStateName(int32_t state);
  int32_t FindEnteredChannel(uint64_t userId) const;
  int32_t PlayoutDelayMs() const { return jitterDelayMs_.load(); }
  // The text without the device line; its length, or -1.
  int32_t BuildText();

  IClock& clock_;
  char text_[kEngineStatTextBytes] = {};
  std::atomic<bool> reportEnabled_{false};
  uint64_t reportStartMs_ = 0;

  std::atomic<int32_t> runState_{E_UNKOWN};
  std::atomic<int32_t> scene_{0};
  std::atomic<bool> sceneSwitched_{false};
  std::atomic<bool> renderDeviceReset_{false};
  std::atomic<int32_t> interruptOwner_{0};
  std::atomic<uint32_t> speakerStreamType_{0};
  std::atomic<int32_t> recvMixStreams_{6};
  std::atomic<bool> topologyCreated_{false};
  std::atomic<uint64_t> topologyCreatedMs_{0};

  StatPcmFormatWord mixer_, captureDevice_, playoutDevice_, encoderInput_;
  std::atomic<int32_t> encCodecType_{-1};
  std::atomic<int32_t> encBitRate_{0};
  std::atomic<int32_t> decCodecType_{-1};
  StatPcmFormatWord decoder_;
  std::atomic<int16_t> captureMeter_[5] = {};
  std::atomic<int16_t> playoutMeter_[5] = {};
  std::atomic<int16_t> captureMeterValue_{0}, playoutMeterValue_{0};

  std::atomic<bool> rnn_{false}, netStream_{true}, muteOutput_{false};
  std::atomic<uint8_t> pttCapture_{0};
  std::atomic<bool> loopback_{false}, enginePaused_{false};
  std::atomic<bool> micOn_{false}, speakerOn_{false};
  uint64_t micChangeMs_ = 0, speakerChangeMs_ = 0;
  std::atomic<uint64_t> micOnAccumulatedMs_{0};
  std::atomic<bool> routeActive_{false}, routeChanged_{false}, everSetHardwareMicVolume_{false};
  std::atomic<bool> receiveEnabled_{true};
  std::atomic<int32_t> jitterDelayMs_{0};
  std::atomic<uint64_t> jitterDelaySumMs_{0};
  std::atomic<int32_t> decoderDelayMs_{0};

  std::string micName_, speakerName_;
  int32_t micIndex_ = -1, speakerIndex_ = -1;
  bool micDefault_ = false, speakerDefault_ = false;
  CKYBLock devicesLock_;

  DecoderChannel channels_[kEngineDecoderChannels];
  mutable CKYBLock channelsLock_;
  std::map<uint64_t, int32_t> targetJitterMs_;
  CKYBLock jitterLock_;

  std::atomic<int32_t> engineRefs_{0};
  std::atomic<const void*> engine_{nullptr};
  std::atomic<uint32_t> sendLevel_{0};
  std::atomic<uint64_t> sendLevelResetMs_{0};
};
