// The speaker's operations on Windows XP, through the multimedia mixer of the selected device.
#include "audio/device/win/legacy_mixer.h"
#include "audio/device/win/win_render_base.h"

using namespace legacy_mixer;

namespace {

struct SpeakerMixer {
  ScopedMixer mixer;
  MIXERCAPSW caps{};
  std::vector<MIXERLINEW> speakers;  // the speaker and headphone destinations, in order
};

int32_t OpenSpeakers(CWinDevice& device, SpeakerMixer* m) {
  if (device.OpenMixer(m->mixer.Receive(), &m->caps) != 0 || !m->mixer) return -1;
  for (const MIXERLINEW& line : Destinations(m->mixer.object(), m->caps)) {
    if (IsSpeakerDestination(line)) m->speakers.push_back(line);
  }
  return 0;
}

// Calls `use` with the volume control of every speaker destination, or of every wave-out source
// line of them.
template <class Use>
void ForEachVolume(SpeakerMixer& m, bool waveOut, Use use) {
  MIXERCONTROLW control{};
  for (const MIXERLINEW& speaker : m.speakers) {
    if (!waveOut) {
      if (VolumeControl(m.mixer.object(), speaker, &control)) use(control);
      continue;
    }
    for (const MIXERLINEW& source : Sources(m.mixer.object(), speaker)) {
      if (source.dwComponentType == kSourceWaveOut &&
          VolumeControl(m.mixer.object(), source, &control)) {
        use(control);
      }
    }
  }
}

}  // namespace

int32_t CWinOut::MixerGetMute(bool* muted) {
  SpeakerMixer m;
  // A mixer that cannot be opened is a failure, whatever code the opening gave: it says
  // nothing about the mute.
  if (OpenSpeakers(*this, &m) != 0) return -1;
  const MIXERLINEW* line = nullptr;
  for (DWORD type : {kDestinationSpeakers, kDestinationHeadphones}) {
    for (const MIXERLINEW& l : m.speakers) {
      if (!line && l.dwComponentType == type) line = &l;
    }
  }
  if (!line) return -1;
  const int32_t state = GetLineMute(m.mixer.object(), *line);
  if (state != 0 && state != 1) return -1;
  *muted = state == 1;
  return 0;
}

int32_t CWinOut::MixerSetMicPlaybackMute(bool mute) {
  SpeakerMixer m;
  if (OpenSpeakers(*this, &m) != 0) return -1;
  bool found = false;
  int32_t result = 0;
  for (DWORD type : {kSourceMicrophone, kSourceAnalog}) {
    // The analog lines only when no speaker destination has a microphone line.
    if (found) break;
    for (const MIXERLINEW& speaker : m.speakers) {
      for (const MIXERLINEW& source : Sources(m.mixer.object(), speaker)) {
        if (source.dwComponentType != type) continue;
        found = true;
        result |= SetLineMute(m.mixer.object(), source, mute);
      }
    }
  }
  return found && result == 0 ? 0 : -1;
}

int32_t CWinOut::MixerGetVolume(bool waveOut, uint32_t* value) {
  if (!value) return -1;
  SpeakerMixer m;
  if (OpenSpeakers(*this, &m) != 0) return -1;
  bool read = false;
  MMRESULT result = MMSYSERR_NOERROR;
  ForEachVolume(m, waveOut, [&](const MIXERCONTROLW& control) {
    DWORD v = 0;
    const MMRESULT r = ReadValue(m.mixer.object(), control, &v);
    result |= r;
    if (r != MMSYSERR_NOERROR) return;
    *value = v;  // the last one read stays
    read = true;
  });
  return read && result == MMSYSERR_NOERROR ? 0 : -1;
}

int32_t CWinOut::MixerSetVolume(bool waveOut, uint32_t value) {
  SpeakerMixer m;
  if (OpenSpeakers(*this, &m) != 0) return -1;
  bool set = false;
  MMRESULT result = MMSYSERR_NOERROR;
  ForEachVolume(m, waveOut, [&](const MIXERCONTROLW& control) {
    result |= WriteValue(m.mixer.object(), control, value);
    set = true;
  });
  return set && result == MMSYSERR_NOERROR ? 0 : -1;
}
