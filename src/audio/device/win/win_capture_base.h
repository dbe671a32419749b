// The base of the Windows microphones: what the WASAPI and DirectSound capture devices share.
// From Windows 6 on the microphone's hardware volume, the boost, the hardware gain control and
// the choice between microphone and line input go through Core Audio: the endpoint volume of
// the current capture endpoint and its device topology; below Windows 6 (Windows XP) they go
// through the multimedia mixer of the current capture device, which the volume also falls back
// to when the endpoint volume fails.
//
// Runs on the caller's thread; the endpoint is looked up afresh for each call.
#pragma once

#include <devicetopology.h>
#include <endpointvolume.h>
#include <windows.h>

#include "audio/device/capture_base.h"
#include "audio/device/win/win_device.h"

class CWinInCap : public CAudCapBase, public CWinDevice {
 public:
  explicit CWinInCap(const char* name);

  // Device interface.
  int32_t SelDev(int32_t index) override;
  int32_t SetMute(bool mute) override;
  int32_t GetMuteState(bool* muted) override;
  int32_t IsDevAvailable() override;
  int32_t OnVolLinear(uint32_t volume) override;
  int32_t GetVolLinear(uint32_t* volume) override;

  // Capture operations.
  int32_t IsCoreAudioOS() override { return CoreAudioOs() ? 1 : 0; }
  int32_t SelectLineCapture() override;
  int32_t HasLineCapture() override;
  int32_t IsLineCaptureSelected() override;
  int32_t GetMicBoostLevel(float* level, float* minimum, float* maximum, float* step) override;
  int32_t SetMicBoostLevel(int32_t mode) override;
  int32_t EnableHardWareAGCWASAPI(bool enable) override;
  int32_t SelectMicCapture() override;
  int32_t GetMicBoost(uint8_t* on) override;
  int32_t SetMicBoost(bool on) override;
  int32_t GetCurfDBVol(float* db) override;

  // Tests: forgets that a request to switch the boost off was seen.
  static void ResetBoostRequestsForTest();

 protected:
  // The current capture endpoint, through a new enumerator and the device's id.
  int32_t CurrentEndpoint(AVScopePtr<IMMDevice>* out);
  int32_t CurrentEndpointVolume(AVScopePtr<IAudioEndpointVolume>* out);

 private:
  struct BoostParts;
  int32_t FindBoost(BoostParts* parts);
  // Selects the first active capture endpoint whose jack has this subtype.
  int32_t SelectByJack(const GUID& subtype);

  // The multimedia mixer's ways (win_capture_base_mixer.cpp).
  int32_t MixerSetVolume(uint32_t volume);
  int32_t MixerGetVolume(uint32_t* volume);
  int32_t MixerSelectMicrophone();
  int32_t MixerSelectLineInput();
  int32_t MixerHasLineInput();
  int32_t MixerGetBoost(uint8_t* on);
  int32_t MixerSetBoost(bool on);
  int32_t MixerGetBoostLevel(float* level, float* minimum, float* maximum, float* step);
};
