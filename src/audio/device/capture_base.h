// The graph node that turns a capture device into a push source. Its capture thread waits for
// the device's wake event, takes one 20 ms frame from the device, stamps it, measures it,
// applies the digital and virtual gains and pushes it synchronously into the send chain. It
// knows nothing of the platform: the device classes open, start, stop and read the device
// (InitCapture .. FillBuffer). When no device can be opened a capture timer may stand in and
// produce 20 ms frames of silence; a device that stops signalling for 500 ms is reopened.
//
// Start, stop and format changes come from the graph's control thread and take the node's
// lock, which the capture thread holds for a whole cycle. The gains, the timer switch and the
// virtual-gain mode are single words read once per frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "audio/device/device_base.h"
#include "audio/device/device_event.h"
#include "audio/device/level_meter.h"
#include "audio/dsp/detect/dc_remover.h"
#include "audio/dsp/dynamics/level_detector.h"
#include "audio/graph/source_parser.h"
#include "audio/graph/sys_thread.h"
#include "platform/os/lock.h"

class CWinDeviceEnumerator;
struct DrcState;
struct VolNormState;

// Flags of a captured frame, and of the first one after the speakers restarted.
inline constexpr uint32_t kCapturedFrameFlags = 0x200C;
inline constexpr uint32_t kCapturedAfterResetFlags = 0x600C;
inline constexpr uint32_t kCaptureWakeTimeoutMs = 500;
inline constexpr uint32_t kCaptureFrameMs = 20;
inline constexpr uint32_t kCaptureFormatRows = 26;
// 20 ms of 192000 Hz stereo, the largest frame of the format table.
inline constexpr uint32_t kCaptureMaxFrameBytes = 15360;

// A source that replaces the captured frames while it is enabled (the host's own capture,
// through the data observer). Installed process-wide by the layer that owns it.
class IExternalCaptureSource {
 public:
  virtual bool Enabled() = 0;
  // Fills `bytes` with the next 20 ms frame in the given format; 0 on success.
  virtual int32_t ReadFrame(uint8_t* frame, uint32_t bytes, uint32_t rate, uint32_t channels,
                            uint32_t bits) = 0;

 protected:
  ~IExternalCaptureSource() = default;
};
void SetExternalCaptureSource(IExternalCaptureSource* source);

class CAudCapBase : public CPushSrcParserBase, public CSysThread, public CAudDevBase {
 public:
  explicit CAudCapBase(const char* name);
  ~CAudCapBase() override;
  using CParserBase::GetName;

  // Graph node.
  int32_t GetOutputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t SetOutputType(uint32_t pin, CParStrmType* type) override;
  int32_t GetOutAllocProps(uint32_t pin, AllocProps* out) override;
  int32_t AfterStartParser() override;
  int32_t BeforeStopParser() override;
  uint32_t GetParserType() override;

  // Device interface.
  bool IsRunning() override { return started_.load(); }
  // Whether the last start opened the device (else the capture timer stands in), and what
  // opening it answered.
  bool IsDeviceWorking() const { return deviceStarted_.load(); }
  int32_t LastDeviceOpenResult() const { return deviceOpenResult_.load(); }
  int32_t GetLevelValue() override { return meterValue_.load(); }

  // Capture operations.
  virtual bool IsCapEnabled() { return enabled_.load(); }
  virtual int32_t EnableCap(bool enable);
  virtual int32_t SetOutputFormat(uint32_t rate, uint32_t channels);
  // The Windows capture operations; the Windows capture base answers them.
  virtual int32_t IsCoreAudioOS() { return 0; }
  virtual int32_t SelectLineCapture() { return 0; }
  virtual int32_t HasLineCapture() { return 0; }
  virtual int32_t IsLineCaptureSelected() { return 0; }
  virtual int32_t GetMicBoostLevel(float* level, float* minimum, float* maximum, float* step) {
    return 0;
  }
  virtual int32_t SetMicBoostLevel(int32_t mode) { return 0; }
  virtual int32_t IsLevelEnabled(uint8_t* enabled);
  virtual int32_t EnableHardWareAGCWASAPI(bool enable) { return 0; }
  virtual int32_t SetDeviceEnumerator(CWinDeviceEnumerator* enumerator) { return 0; }
  virtual int32_t SelectMicCapture() { return 0; }
  virtual int32_t GetMicBoost(uint8_t* on) { return 0; }
  virtual int32_t SetMicBoost(bool on) { return 0; }
  virtual int32_t GetCurfDBVol(float* db) { return -1; }
  virtual int32_t SelDevInternal(int32_t* index) { return 0; }

  virtual int32_t SignalCapture();
  // 1 from construction on: the node can capture.
  virtual int32_t CaptureSupported() { return 1; }
  virtual int32_t EnableCapTimer(bool enable);
  virtual int32_t SetVirtualMicGainMode(uint32_t mode);
  virtual int32_t SetVirtual_Mic_Gain(uint32_t volume);
  virtual int32_t GetBufferedSize() { return 0; }
  virtual int32_t ApplyDigitalGain(CDatBuf* buffer);
  // The device. Each answers 0 on success.
  virtual int32_t InitCapture() = 0;
  virtual int32_t UninitCapture() = 0;
  virtual int32_t StartCapture() = 0;
  virtual int32_t StopCapture() = 0;
  // Fills up to `bytes` of one frame; the bytes written (0: no frame yet). The base is the
  // capture timer's silence.
  virtual int32_t FillBuffer(uint8_t* data, uint32_t bytes, uint32_t* word, uint32_t* buffered,
                             uint64_t* position);
  virtual int32_t CheckType(CParStrmType* type);
  DeviceEvent* GetWakeEvent() { return &wake_; }

  // For the device classes and tests.
  DeviceEvent* GetDeviceEvent() { return &deviceEvent_; }
  bool StopRequested() const { return stop_.load(); }
  const CPCMStrmType* OutputType() const { return outType_.get(); }
  float VirtualGain() const { return virtualGain_.load(); }

 protected:
  int32_t SysThreadProc() override;
  uint32_t NowMs() const;

 private:
  int32_t RunCycle();
  bool RunFrame(uint32_t frameIndex, bool* endThread);
  void SendEndOfStream();
  int32_t HandleFormatChange();
  void Timestamp(CDatBuf* buffer, uint32_t buffered);
  uint64_t Duration(uint32_t bytes) const;
  void Measure(CDatBuf* buffer);
  void UpdateMeter(CDatBuf* buffer);
  void ApplyVirtualGain(CDatBuf* buffer);
  void ArmTimer();
  void StopThreads();
  static int32_t TimerProc(void* self);
  void RunTimer();

  CKYBLock lock_;
  DeviceEvent wake_;
  DeviceEvent deviceEvent_;
  DeviceEvent timerGo_;
  DeviceEvent tickDone_;
  std::atomic<bool> stop_{false};
  bool timelineStarted_ = false;
  std::atomic<bool> enabled_{true};
  std::atomic<bool> started_{false};
  bool timelineSet_ = false;
  uint64_t runningTs_ = 0;
  AVScopePtr<CPCMStrmType> outType_;
  uint32_t channels_ = 1;
  uint32_t rate_ = 192000;
  uint32_t samplesPer20ms_ = 3840;
  LevelDetector levelDetector_{};
  DcRemover dc_{};
  std::unique_ptr<DrcState> virtualGainStage_;
  std::atomic<uint32_t> virtualGainMode_{1};
  std::atomic<float> virtualGain_{1.0f};
  std::unique_ptr<VolNormState> volNorm_;
  std::FILE* dump_ = nullptr;
  uint32_t nonZeroRun_ = 0;
  std::atomic<bool> newFormat_{true};
  // Read by the capture thread before it takes the lock.
  std::atomic<bool> deviceStarted_{true};
  std::atomic<bool> reinitialise_{false};
  std::atomic<int32_t> deviceOpenResult_{0};
  uint64_t devicePosition_ = 0;
  std::atomic<bool> timerEnabled_{false};
  std::atomic<uint32_t> nextTick_{0};
  uint32_t silentFrames_ = 0, loudFrames_ = 0, judgedFrames_ = 0;
  uint32_t lastDeliveryMs_ = 0;
  uint32_t delivered_ = 0;
  // Meter: the windows' maxima and the meter inputs sampled with each window.
  MeterWindows meter_;
  int32_t slotVolume_[kMeterWindows] = {};
  float slotBoost_[kMeterWindows] = {};
  float slotDigitalGain_[kMeterWindows] = {};
  std::atomic<int32_t> meterValue_{0};
  CSysThread timerThread_;
  int32_t lastScene_ = 0;
  int32_t lastEngineState_ = 0;
};
