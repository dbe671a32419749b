// The small base of every Windows device node: the major version of Windows at construction
// (6 and later use Core Audio for volume, mute and boost; below, the multimedia mixer) and the
// device identity that each device answers: its mixer, its endpoint id, the ids of all devices
// of its kind.
#pragma once

#include <windows.h>

#include <mmsystem.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/device/win/core_audio_system.h"

class CWinDevice {
 public:
  CWinDevice() : version_(CoreAudioSystem().Version()) {}
  virtual ~CWinDevice() = default;

  virtual int32_t OpenMixer(HMIXER* mixer, MIXERCAPSW* caps) = 0;
  virtual int32_t GetCurrentDeviceId(std::wstring* id) = 0;
  virtual int32_t GetAllDeviceIds(std::vector<std::wstring>* ids) = 0;

  uint32_t OsMajorVersion() const { return version_.major; }
  const WindowsVersion& OsVersion() const { return version_; }
  bool CoreAudioOs() const { return version_.major >= 6; }

  // The mixer line helpers of Windows XP (legacy_mixer.cpp).
  // All controls of the line; none when it has none or they cannot be read.
  static std::vector<MIXERCONTROLW> GetLineControls(HMIXEROBJ mixer, const MIXERLINEW& line);
  // Sets every mute control of the line: the results of all the calls ORed (0 also when the
  // line has controls but no mute control), -1 for a line without controls.
  static int32_t SetLineMute(HMIXEROBJ mixer, const MIXERLINEW& line, bool mute);
  // 1 muted, 0 not, from the first mute control that can be read; -1 when none can be read,
  // or the line has no controls or no mute control.
  static int32_t GetLineMute(HMIXEROBJ mixer, const MIXERLINEW& line);

 private:
  WindowsVersion version_;
};

// 1 when the text contains a word that names a microphone boost (case matters).
int32_t IsBoostControlName(const wchar_t* text);
