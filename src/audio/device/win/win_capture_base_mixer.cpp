// The microphone's operations on Windows XP, through the multimedia mixer of the current
// capture device (and the endpoint volume's fall-back on later systems).
#include "audio/device/win/capture_mixer.h"
#include "audio/device/win/win_capture_base.h"
#include "audio/graph/log.h"

using namespace legacy_mixer;

int32_t CWinInCap::MixerSetVolume(uint32_t volume) {
  CaptureMixer m;
  if (m.Open(*this) != 0) return -1;
  MIXERCONTROLW control{};
  if (VolumeControl(m.mixer(), m.destination(), &control)) {
    return WriteValue(m.mixer(), control, volume) == MMSYSERR_NOERROR ? 0 : -1;
  }
  bool set = false;
  for (const MIXERLINEW& line : m.MicrophoneLines()) {
    if (VolumeControl(m.mixer(), line, &control) &&
        WriteValue(m.mixer(), control, volume) == MMSYSERR_NOERROR) {
      set = true;
    }
  }
  return set ? 0 : -1;
}

int32_t CWinInCap::MixerGetVolume(uint32_t* volume) {
  CaptureMixer m;
  if (m.Open(*this) != 0) return -1;
  MIXERCONTROLW control{};
  DWORD value = 0;
  bool read = false;
  if (VolumeControl(m.mixer(), m.destination(), &control)) {
    read = ReadValue(m.mixer(), control, &value) == MMSYSERR_NOERROR;
  } else {
    for (const MIXERLINEW& line : m.MicrophoneLines()) {
      DWORD one = 0;
      if (VolumeControl(m.mixer(), line, &control) &&
          ReadValue(m.mixer(), control, &one) == MMSYSERR_NOERROR) {
        value = one;  // the last one read stays
        read = true;
      }
    }
  }
  if (!read) return -1;
  *volume = value;
  return 0;
}

int32_t CWinInCap::SetMute(bool mute) {
  CaptureMixer m;
  MIXERLINEW microphone{};
  if (m.Open(*this) != 0 || !m.FirstMicrophoneLine(&microphone)) return -1;
  return SetLineMute(m.mixer(), microphone, mute);
}

int32_t CWinInCap::GetMuteState(bool* muted) {
  if (!muted) return -1;
  CaptureMixer m;
  MIXERLINEW microphone{};
  if (m.Open(*this) != 0) return -1;
  if (m.HasMux()) {
    KELD_LOG(kKeldInfo, "[Error][CWinInCap]: GetMuteState failed, Mux Control!\n");
    return -1;
  }
  if (!m.FirstMicrophoneLine(&microphone)) return -1;
  const int32_t state = GetLineMute(m.mixer(), microphone);
  if (state != 0 && state != 1) return -1;
  *muted = state == 1;
  return 0;
}

int32_t CWinInCap::MixerSelectMicrophone() {
  CaptureMixer m;
  if (m.Open(*this) != 0) return -1;
  const std::vector<MIXERLINEW> microphones = m.MicrophoneLines();
  if (microphones.empty()) return -1;
  if (m.HasMux()) {
    for (const MIXERLINEW& line : microphones) {
      if (m.IsSourceSelected(line)) return 0;
    }
    return m.SelectSource({microphones.front()});
  }
  return m.SelectSource(microphones);
}

int32_t CWinInCap::MixerSelectLineInput() {
  CaptureMixer m;
  MIXERLINEW line{};
  if (m.Open(*this) != 0 || !m.LineInputLine(&line)) return -1;
  return m.SelectSource({line});
}

int32_t CWinInCap::MixerHasLineInput() {
  CaptureMixer m;
  MIXERLINEW line{};
  return m.Open(*this) == 0 && m.LineInputLine(&line) ? 0 : -1;
}

int32_t CWinInCap::IsLineCaptureSelected() {
  if (CoreAudioOs()) return -1;
  CaptureMixer m;
  MIXERLINEW line{};
  if (m.Open(*this) != 0 || !m.LineInputLine(&line)) return 0;
  return m.IsSourceSelected(line) ? 1 : 0;
}

int32_t CWinInCap::MixerGetBoost(uint8_t* on) {
  CaptureMixer m;
  if (m.Open(*this) != 0) return -1;
  const std::vector<CaptureMixer::Boost> boosts = m.BoostControls();
  if (boosts.empty()) {
    *on = 0;
    return 0;  // a microphone without boost
  }
  DWORD value = 0;
  if (ReadValue(boosts.front().mixer, boosts.front().control, &value) != MMSYSERR_NOERROR) {
    return -1;
  }
  *on = value ? 1 : 0;
  return 1;
}

int32_t CWinInCap::MixerSetBoost(bool on) {
  CaptureMixer m;
  if (m.Open(*this) != 0) return -1;
  const std::vector<CaptureMixer::Boost> boosts = m.BoostControls();
  if (boosts.empty()) return -1;
  MMRESULT result = MMSYSERR_NOERROR;
  for (const CaptureMixer::Boost& b : boosts) result |= WriteValue(b.mixer, b.control, on ? 1 : 0);
  return result == MMSYSERR_NOERROR ? 0 : -1;
}

int32_t CWinInCap::MixerGetBoostLevel(float* level, float* minimum, float* maximum, float* step) {
  uint8_t on = 0;
  const bool read = MixerGetBoost(&on) == 1;
  // The switch is the level (1 on, 0 off); it has no range.
  if (level) *level = read ? (on ? 1.0f : 0.0f) : -1.0f;
  if (minimum) *minimum = -1.0f;
  if (maximum) *maximum = -1.0f;
  if (step) *step = -1.0f;
  return read ? 0 : -1;
}
