// The microphone of Windows 7 and later: a shared, event-driven WASAPI stream with a one-second
// buffer, whose packets the re-framer cuts into 20 ms frames for the capture base, each with
// the age of its first sample. The system's audio effects on the stream stay as they are (no
// raw mode, no stream category). Opening the stream un-mutes the endpoint.
//
// The device lock serialises opening, closing and FillBuffer (the capture thread); selection,
// volume and mute run on the caller's thread; device changes only set the device flag.
#pragma once

#include <audioclient.h>
#include <windows.h>

#include <memory>

#include "audio/device/device_notification.h"
#include "audio/device/reframer.h"
#include "audio/device/win/core_audio_base.h"
#include "audio/device/win/device_notification_win.h"
#include "audio/device/win/win_capture_base.h"

class CWinWasapiCapture final : public CWinInCap,
                                public CWindwosCoreAudioBase,
                                public IDeviceNotification {
 public:
  // Null before Windows 6.1; else a device with the default endpoint selected.
  static std::unique_ptr<CAudCapBase> Create();

  CWinWasapiCapture();
  ~CWinWasapiCapture() override;

  // Graph node and capture operations.
  int32_t GetOutputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t SetOutputFormat(uint32_t rate, uint32_t channels) override;
  int32_t InitCapture() override;
  int32_t UninitCapture() override;
  int32_t StartCapture() override;
  int32_t StopCapture() override;
  int32_t FillBuffer(uint8_t* data, uint32_t bytes, uint32_t* word, uint32_t* buffered,
                     uint64_t* position) override;
  int32_t CheckType(CParStrmType* type) override;
  int32_t SelDevInternal(int32_t* index) override;
  bool CurrentDeviceIsInternalMic();
  bool CurrentDeviceIsIs3Point5MM_Mic();

  // Device interface.
  int32_t GetDevCnt(uint32_t* count) override;
  int32_t GetDevName(int32_t index, char* name, uint32_t nameSize, char* id,
                     uint32_t idSize) override;
  int32_t GetSelDev(uint32_t* index) override;
  int32_t SetMute(bool mute) override;
  int32_t GetCurrentDeviceInfo(char* name, uint32_t nameSize, char* id, uint32_t idSize) override;
  int32_t GetMuteState(bool* muted) override;

  // Windows device identity.
  int32_t OpenMixer(HMIXER* mixer, MIXERCAPSW* caps) override { return -1; }
  int32_t GetCurrentDeviceId(std::wstring* id) override;
  int32_t GetAllDeviceIds(std::vector<std::wstring>* ids) override;

  // Device changes.
  int32_t OnNewDeviceAdded(int32_t dataFlow, const wchar_t* name, const wchar_t* id) override;
  int32_t OnCurrentDeviceUnuseable(int32_t dataFlow, const wchar_t* name,
                                   const wchar_t* id) override;
  int32_t OnDefaultDeviceChanged(int32_t dataFlow, const wchar_t* name, const wchar_t* id) override;
  int32_t OnPropertyValueChanged(int32_t dataFlow, const wchar_t* name, const wchar_t* id,
                                 int32_t code) override;

  // The last COM result of InitCapture.
  HRESULT LastInitResult() const { return lastInitResult_; }

 private:
  int32_t DeviceFormat(uint32_t* rate, uint32_t* channels);
  void ReleaseStream();
  // The steps of InitCapture, under deviceLock_; each answers 0, or -1 once it has logged and
  // let the stream go. `hr` is the last COM result, which InitCapture keeps.
  int32_t OpenClientAndFormat(HRESULT* hr);
  // Brings a format beyond the engine's rate or channels down to them (the stream then
  // converts: `*flags`) and refuses one the engine cannot take.
  int32_t FitDeviceFormat(HRESULT hr, DWORD* flags);
  int32_t OpenStream(DWORD flags, HRESULT* hr);
  int32_t FailInit(const char* text, HRESULT hr);
  // Records the microphone's hardware volume and un-mutes it: opening it does so in the system.
  void TakeHardwareVolume();
  int32_t DeviceChanged(const char* what, int32_t dataFlow);
  void LogJacks(IMMDevice* endpoint, int32_t jacks, std::vector<uint32_t>* types,
                std::vector<uint32_t>* places);

  AVScopePtr<IAudioClient> client_;
  AVScopePtr<IAudioClock> clock_;
  AVScopePtr<IAudioCaptureClient> capture_;
  uint32_t blockAlign_ = 0;
  CoTaskPtr<WAVEFORMATEX> format_;
  CWWCRepacket reframer_;
  CKYBLock deviceLock_;
  AVScopePtr<CWin32DeviceNotification> notification_;
  HRESULT lastInitResult_ = S_OK;
};
