// The speaker of Windows 7 and later: a shared, event-driven WASAPI stream whose buffer holds one
// second, filled by the render base's loops through an IAudioRenderClient, with an IAudioClock
// to tell how much is still queued. The client's event is the render base's wake event, so the
// device wakes the render thread each time it has consumed a period. Adds the endpoint's master
// volume and mute, the stream's digital volume, the render session's volume and mute, reports
// the endpoint's volume range and jack, and listens for device changes (which only set the
// device flag and signal the caller's event).
//
// The device lock serialises opening, closing, writing and the position reads; selection,
// volume and mute run on the caller's thread.
#pragma once

#include <windows.h>

#include <audioclient.h>

#include <atomic>
#include <memory>

#include "audio/device/device_notification.h"
#include "audio/device/win/core_audio_base.h"
#include "audio/device/win/device_notification_win.h"
#include "audio/device/win/win_render_base.h"

// The bytes that an audio clock's position stands for. The position counts in the clock's own
// frequency, which is bytes per second on some systems and 10 MHz or the frame rate on others.
uint64_t ClockPositionToBytes(uint64_t position, uint64_t frequency, uint32_t bytesPerSecond);

class CWinWasapiRender final : public CWinOut,
                               public CWindwosCoreAudioBase,
                               public IDeviceNotification {
 public:
  // Null before Windows 6.1; else a device with the default endpoint selected.
  static std::unique_ptr<CAudRndBase> Create();

  CWinWasapiRender();
  ~CWinWasapiRender() override;

  // Device interface.
  int32_t GetDevCnt(uint32_t* count) override;
  int32_t GetDevName(int32_t index, char* name, uint32_t nameSize, char* id,
                     uint32_t idSize) override;
  int32_t SelDev(int32_t index) override;
  int32_t GetSelDev(uint32_t* index) override;
  int32_t GetCurrentDeviceInfo(char* name, uint32_t nameSize, char* id, uint32_t idSize) override;
  int32_t GetRenderSessionVolume(float* volume) override;
  int32_t GetRenderSessionMute(bool* mute) override;
  int32_t SetRenderSessionVolume(float volume) override;
  int32_t SetRenderSessionMute(bool mute) override;
  int32_t OnVolLinear(uint32_t volume) override;
  int32_t GetVolLinear(uint32_t* volume) override;

  // Render base.
  int32_t GetInputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t CheckType(CParStrmType* type) override;
  int32_t GetAudioEndpointVolume(float* volume) override;
  int32_t SetAudioEndpointVolume(float volume) override;
  int32_t ReportJackInfo() override;
  int32_t SetDeviceChangeEvent(DeviceEvent* event) override;
  uint32_t GetDeviceBufferBytes() override;
  int32_t InitDevice() override;
  int32_t UninitDevice() override;
  int32_t StartDevice() override;
  int32_t StopDevice() override;
  int32_t WriteToDevice(const uint8_t* data, uint32_t bytes, uint32_t* written) override;
  bool CanWriteFrame() override;
  uint32_t DSOSyncPositions() override;
  uint32_t DSOSyncPositionsWithClock(uint64_t* clock) override;

  virtual int32_t GetAudioEndpointMute(bool* mute);
  virtual int32_t SetAudioEndpointMute(bool mute);
  virtual int32_t OutputSpeakerVolumeCfg();

  // Windows device identity.
  int32_t OpenMixer(HMIXER* mixer, MIXERCAPSW* caps) override;
  int32_t GetCurrentDeviceId(std::wstring* id) override;
  int32_t GetAllDeviceIds(std::vector<std::wstring>* ids) override;

  // Device changes.
  int32_t OnNewDeviceAdded(int32_t dataFlow, const wchar_t* name, const wchar_t* id) override;
  int32_t OnCurrentDeviceUnuseable(int32_t dataFlow, const wchar_t* name,
                                   const wchar_t* id) override;
  int32_t OnDefaultDeviceChanged(int32_t dataFlow, const wchar_t* name, const wchar_t* id) override;
  int32_t OnPropertyValueChanged(int32_t dataFlow, const wchar_t* name, const wchar_t* id,
                                 int32_t code) override;

 private:
  // The device's rate and channels as offered to the graph (at most 48000 Hz, stereo).
  int32_t DeviceFormat(uint32_t* rate, uint32_t* channels);
  void ReleaseStream();
  int32_t DeviceChanged(const char* what, int32_t dataFlow, bool setFlag);
  // Bytes the device has played since the start, from the clock's position.
  bool PlayedBytes(uint64_t* bytes, uint64_t* qpc);

  AVScopePtr<IAudioClient> client_;
  AVScopePtr<IAudioClock> clock_;
  AVScopePtr<IAudioRenderClient> render_;
  CoTaskPtr<WAVEFORMATEX> format_;
  std::atomic<bool> initialised_{false};
  std::atomic<uint32_t> digitalVolume_{65535};
  uint32_t frameDeviceFrames_ = 320;
  uint32_t inputFrameBytes_ = 640;
  bool upmix_ = true;
  uint64_t bytesWritten_ = 0;
  uint32_t queueFrames_ = 0;
  uint64_t clockFrequency_ = 0;
  AVScopePtr<CWin32DeviceNotification> notification_;
  std::atomic<DeviceEvent*> changeEvent_{nullptr};
};
