// The capture node that the voice-room topology puts into the graph when its capture-wrapper
// feature is on. It holds every capture device of the system (the WASAPI microphone where the
// system offers it, then DirectSound), presents their devices as one numbered list, and
// forwards the node, capture and device operations to the device that holds the selected entry
// (the current device). Frames never pass through the wrapper's own code: every candidate
// delivers into the wrapper's graph node, and only the current one is started.
//
// Selection and level reads take the wrapper's lock; the other forwarders do not. The wrapper
// always keeps a current device while it has candidates.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "audio/device/capture_base.h"
#include "platform/os/lock.h"

class CInDevWrap final : public CAudCapBase {
 public:
  CInDevWrap();
  explicit CInDevWrap(std::vector<std::unique_ptr<CAudCapBase>> candidates);
  ~CInDevWrap() override;

  // Graph node.
  int32_t HandleProperty(const PropertyHeader* record) override;
  int32_t GetOutputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t SetOutputType(uint32_t pin, CParStrmType* type) override;
  int32_t StartParser() override;
  int32_t StopParser() override;
  int32_t AfterStartParser() override;
  int32_t BeforeStopParser() override;
  int32_t SetContext(CParCtx* context) override;
  int32_t SetNotify(CParserNotify* sink) override;

  // Capture operations.
  int32_t SetOutputFormat(uint32_t rate, uint32_t channels) override;
  int32_t IsCoreAudioOS() override;
  int32_t SelectLineCapture() override;
  int32_t HasLineCapture() override;
  int32_t IsLineCaptureSelected() override;
  int32_t GetMicBoostLevel(float* level, float* minimum, float* maximum, float* step) override;
  int32_t SetMicBoostLevel(int32_t mode) override;
  int32_t IsLevelEnabled(uint8_t* enabled) override;
  int32_t EnableHardWareAGCWASAPI(bool enable) override { return 0; }
  int32_t SetDeviceEnumerator(CWinDeviceEnumerator* enumerator) override;
  int32_t SelectMicCapture() override;
  int32_t GetMicBoost(uint8_t* on) override;
  int32_t SetMicBoost(bool on) override;
  int32_t GetCurfDBVol(float* db) override;
  int32_t CaptureSupported() override;
  int32_t EnableCapTimer(bool enable) override;
  int32_t SetVirtualMicGainMode(uint32_t mode) override;
  int32_t SetVirtual_Mic_Gain(uint32_t volume) override;
  int32_t InitCapture() override { return 0; }
  int32_t UninitCapture() override { return 0; }
  int32_t StartCapture() override { return 0; }
  int32_t StopCapture() override { return 0; }
  int32_t FillBuffer(uint8_t* data, uint32_t bytes, uint32_t* word, uint32_t* buffered,
                     uint64_t* position) override;

  // Device interface.
  int32_t GetDevCnt(uint32_t* count) override;
  int32_t GetDevName(int32_t index, char* name, uint32_t nameSize, char* id = nullptr,
                     uint32_t idSize = 0) override;
  int32_t SelDev(int32_t index) override;
  int32_t GetSelDev(uint32_t* index) override;
  int32_t GetLevel(uint32_t* level) override;
  int32_t EnableLevel(bool enable) override;
  bool IsRunning() override;
  int32_t GetDevOpTrace(uint32_t* bits) override;
  int32_t GetVolume(uint32_t* volume) override;
  int32_t SetVolume(uint32_t volume) override;
  int32_t GetLevelValue() override;
  int32_t GetCurrentDeviceInfo(char* name, uint32_t nameSize, char* id, uint32_t idSize) override;
  int32_t SetDeviceList(const DeviceListEntry* entries, int32_t count) override;
  int32_t GetMuteState(bool* muted) override;
  int32_t IsDevAvailable() override;
  int32_t GetDevStatusFlags(uint8_t* bits) override;

  CAudCapBase* Current() const { return current_.load(); }

 private:
  CKYBLock lock_;
  std::vector<std::unique_ptr<CAudCapBase>> candidates_;
  std::atomic<CAudCapBase*> current_{nullptr};
  std::atomic<uint32_t> selected_{0};
};

// The system's capture devices for the wrapper, in order (none natively).
std::vector<std::unique_ptr<CAudCapBase>> CreateCaptureCandidates();

// Appends the wrappers' factories to the device factory lists, each at most once (a topology
// built again does not append them again).
void RegisterWrapperFactories(bool capture, bool render);
