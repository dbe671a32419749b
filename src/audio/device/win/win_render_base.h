// The Windows layer between the render base and the WASAPI and DirectSound speakers: the
// speaker's hardware mute, the mute of the microphone's monitoring path into the speakers, and
// the availability probe. On Windows 6 and later these go through the endpoint's device
// topology; below Windows 6 (Windows XP) through the multimedia mixer of the selected device,
// which also holds the speaker and wave-out volumes that only Windows XP offers.
#pragma once

#include "audio/device/render_base.h"
#include "audio/device/win/win_device.h"

class CWinOut : public CAudRndBase, public CWinDevice {
 public:
  explicit CWinOut(const char* name) : CAudRndBase(name) {}

  int32_t GetMuteState(bool* muted) override;
  int32_t IsDevAvailable() override;
  int32_t SetMicPlaybackMute(bool mute) override;
  int32_t GetSpeakerOutHareWareDevForXP(uint32_t* value) override;
  int32_t SetSpeakerOutHareWareDevForXP(uint32_t value) override;
  int32_t GetSrcWaveOutDev(uint32_t* value) override;
  int32_t SetSrcWaveOutDev(uint32_t value) override;
  int32_t GetCurrentDeviceId(std::wstring* id) override { return -1; }

 private:
  int32_t OnlyForXp();
  // The multimedia mixer's ways (win_render_base_mixer.cpp).
  int32_t MixerGetMute(bool* muted);
  int32_t MixerSetMicPlaybackMute(bool mute);
  // The volume of the speaker destinations (wave-out false) or of their wave-out sources.
  int32_t MixerGetVolume(bool waveOut, uint32_t* value);
  int32_t MixerSetVolume(bool waveOut, uint32_t value);
};
