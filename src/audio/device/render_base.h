// The graph node that drains the processing graph into a speaker: the common base of every
// render device and of the render wrapper. Its render thread keeps about 80 ms queued in the
// device (pull mode, the voice-room graph's mode): it waits for the device's event (at most
// 40 ms), pulls one 20 ms frame at a time through its input pin, applies the playout volume,
// meters it and writes it. When the device cannot be opened a 20 ms ticker replaces the
// device's event, so the graph keeps being pulled at real-time pace; when a write fails (the
// device was unplugged, its buffer lost) the loop leaves the fill and pulls one frame per
// 20 ms until writes succeed again, so it neither spins nor drains the jitter buffers. In push
// mode the upstream node hands frames in, which are queued and fed to the device, padded with
// silence on underrun and at the end of the stream.
//
// The concrete device is reached only through the device operations (InitDevice ..
// DSOSyncPositions). Threads: the render thread, the ticker (timer mode only), the graph's
// control thread (start, stop, formats, volume) and in push mode the upstream thread. The
// format lock guards the pending type, the reinitialise flag and the render info; the device
// lock the device's reopening and the play position; format lock before device lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <span>

#include "audio/device/device_base.h"
#include "audio/device/device_event.h"
#include "audio/device/level_meter.h"
#include "audio/device/playout_gain.h"
#include "audio/graph/buffer_queue.h"
#include "audio/graph/render_parser.h"
#include "audio/graph/signal.h"
#include "audio/graph/sys_thread.h"
#include "platform/os/lock.h"

class CWinDeviceEnumerator;

inline constexpr uint32_t kRenderTargetFillMs = 80;
inline constexpr uint32_t kRenderWaitMs = 40;
inline constexpr uint32_t kRenderFrameMs = 20;
inline constexpr uint32_t kRenderFormatRows = 26;
inline constexpr uint32_t kRenderVolumeSteps = 201;

// The render state, as logged.
enum class RenderState : uint32_t { kStopped = 0, kStarting, kStarted, kStopping };

// Sample rate, channels, bits, three reserved words, pull-mode silence (100 ns, wraps at 32
// bits) and the buffered delay in units of 10 ms.
struct RenderInfo {
  uint32_t sampleRate = 48000;
  uint32_t channels = 2;
  uint32_t bits = 16;
  uint32_t reserved[3] = {};
  uint32_t silenceDuration = 0;
  uint32_t delay = 0;
};

// The playout volume's gain for volume 0..200: 0 mutes, 100 is unity, 0.3 dB steps below,
// 0.12 dB steps above (+12 dB at 200); rounded to six decimals.
float RenderVolumeGain(uint32_t volume);

class CAudRndBase : public CAudDevBase, public CRndBase, public CSysThread {
 public:
  explicit CAudRndBase(const char* name);
  ~CAudRndBase() override;
  using CParserBase::GetName;

  // Graph node.
  int32_t GetInputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t SetInputType(uint32_t pin, CParStrmType* type) override;
  int32_t EnumInStrmMode(uint32_t pin, uint32_t index, uint32_t* mode) override;
  int32_t SetInStrmMode(uint32_t pin, uint32_t mode) override;
  int32_t ProcessInput(uint32_t pin, CDatBuf* buffer) override;
  int32_t GetInAllocProps(uint32_t pin, AllocProps* out) override;
  int32_t StartParser() override;
  int32_t StopParser() override;
  int32_t AfterStartParser() override;
  int32_t BeforeStopParser() override;
  uint32_t GetParserType() override { return kParserRenderer | kParserClock | kParserRenderSide; }
  int32_t GetRenderClock(uint64_t* time) override;
  // The stream time now being heard (100 ns); never smaller than its previous answer.
  virtual int32_t GetPlayPosition(uint64_t* position, uint64_t* clock);

  // Device interface.
  int32_t GetVolume(uint32_t* volume) override;
  int32_t SetVolume(uint32_t volume) override;
  bool IsRunning() override { return started_.load() != 0; }
  int32_t GetLevelValue() override { return meterValue_.load(); }

  // Render operations.
  virtual int32_t GetRenderInfo(RenderInfo* out);
  virtual int32_t SetSilentOutput();
  virtual int32_t SetInputFormat(uint32_t rate, uint32_t channels);
  virtual int32_t SetMicPlaybackMute(bool mute) { return 0; }
  virtual int32_t SetSrcWaveOutDev(uint32_t value) { return 0; }
  virtual int32_t GetSrcWaveOutDev(uint32_t* value) { return 0; }
  virtual int32_t GetAudioEndpointVolume(float* volume) = 0;
  virtual int32_t SetAudioEndpointVolume(float volume) { return 0; }
  virtual int32_t GetSpeakerOutHareWareDevForXP(uint32_t* value) { return 0; }
  virtual int32_t SetSpeakerOutHareWareDevForXP(uint32_t value) { return 0; }
  virtual int32_t SetDeviceEnumerator(CWinDeviceEnumerator* enumerator) { return 0; }
  virtual int32_t ReportJackInfo() { return 0; }
  virtual int32_t SetDeviceChangeEvent(DeviceEvent* event) { return 0; }
  virtual int32_t ApplyVolume(CDatBuf* buffer);
  virtual uint32_t FillSilence();
  // The device. Each answers 0 on success.
  virtual uint32_t GetDeviceBufferBytes() = 0;
  virtual int32_t InitDevice() = 0;
  virtual int32_t UninitDevice() = 0;
  virtual int32_t StartDevice() = 0;
  virtual int32_t StopDevice() = 0;
  // Writes one block; *written is what the render clock advances by. Non-zero when the device
  // did not take it (gone, buffer lost): the render loop then paces itself at 20 ms.
  virtual int32_t WriteToDevice(const uint8_t* data, uint32_t bytes, uint32_t* written) = 0;
  virtual bool CanWriteFrame() = 0;
  // Bytes written to the device and not yet played, in input bytes.
  virtual uint32_t DSOSyncPositions() = 0;
  virtual int32_t CheckType(CParStrmType* type);
  virtual uint32_t DSOSyncPositionsWithClock(uint64_t* clock);

  // Emitted after each pull-mode start (the data observer marks that playout restarted).
  Signal<> started;

  // For the device classes and tests.
  DeviceEvent* WakeEvent() { return &wake_; }
  bool PaddingOverride() const { return paddingOverride_.load(); }
  const CPCMStrmType* InputType() const { return inType_.get(); }
  uint64_t RenderClock() const { return renderClock_.load(); }
  RenderState State() const { return state_.load(); }
  uint32_t InputFrameBytes() const;
  uint64_t BytesToDuration(uint64_t bytes) const;

 protected:
  int32_t SysThreadProc() override;
  CKYBLock& DeviceLock() { return deviceLock_; }
  CKYBLock& FormatLock() { return formatLock_; }

 private:
  // Starts the play position over from 0, as a start or a restart of the device does.
  void ResetPlayPosition();
  int32_t PullLoop();
  int32_t TimerLoop();
  int32_t PushLoop();
  void SetState(RenderState state);
  // Pulls and plays one frame. False when the loop must end (result in *end).
  enum class FrameOutcome { kPlayed, kSilence, kNoBuffer, kFormatChanged, kFailed, kWriteFailed };
  FrameOutcome PlayNextFrame(bool device, bool countSilence, int32_t* result);
  int32_t PullNextFrame(AVScopePtr<CDatBuf>* out);
  // Writes a block (or silence of the same size when the engine output is muted); false when
  // the device refused it.
  bool WriteFrame(const uint8_t* data, uint32_t bytes, uint64_t timeStamp);
  bool WriteSilenceBlock();
  void Meter(const CDatBuf* buffer);
  int32_t HandleFormatChange();
  bool RunPendingFormatChange(bool signalAfter, bool* failed);
  void RecreateSilence();
  void OpenVolumeDumps();
  void CloseDumps();
  void JudgeSilence(const CDatBuf* buffer);
  static int32_t TickerProc(void* self);
  void RunTicker();
  void StopRenderThreads(bool timer);
  uint32_t NowMs() const;

  std::atomic<bool> stop_{false};
  DeviceEvent wake_;
  DeviceEvent tickerStop_;
  CSafeBufDeque queue_;
  std::atomic<uint64_t> renderClock_{0};
  AVScopePtr<CDatBlk> silence_;
  uint64_t queuedEnd_ = 0;
  RenderInfo info_;
  std::atomic<bool> silentOutput_{false};
  std::atomic<int32_t> started_{0};
  uint32_t targetFill_ = 0;
  AVScopePtr<CPCMStrmType> inType_;
  // Written by the render thread, read by the capture thread through the render clock.
  std::atomic<uint64_t> pushSilence_{0};
  // The latest play position handed out, which never goes back while the device runs; under
  // deviceLock_, since the capture thread reads the render clock while a restart resets it.
  uint64_t lastPosition_ = 0;
  bool endOfStream_ = false;
  std::atomic<uint32_t> mode_{PAR_STRM_MODE_PULL};
  AVScopePtr<CPCMStrmType> pendingType_;
  CKYBLock formatLock_;
  CKYBLock deviceLock_;
  std::atomic<bool> reinitialise_{false};
  std::atomic<bool> paddingOverride_{false};
  CSysThread ticker_;
  std::atomic<int32_t> deviceReady_{0};
  uint32_t silentFrames_ = 0, loudFrames_ = 0, judgedFrames_ = 0;
  MeterWindows meter_;
  std::atomic<int32_t> meterValue_{0};
  std::FILE* rendDump_ = nullptr;
  std::FILE* beforeVolumeDump_ = nullptr;
  std::FILE* afterVolumeDump_ = nullptr;
  bool volumeDump_ = false;
  PlayoutGain gainStage_;
  std::atomic<float> playoutGain_{1.0f};
  std::atomic<RenderState> state_{RenderState::kStopped};
  uint32_t timeouts_ = 0;
  bool breakLogged_ = false;
};
