/*
 * Finds the microphone and line input among a recording mixer's source lines, switches between
 * them and collects boost controls. Open has to succeed first: it fills the destination, source
 * lines, multiplexer and capabilities that the other methods read. Where the recording side does
 * not settle a question, the playback lines of sister mixers are consulted, and these are opened
 * on first need. Selecting and querying a source both go through the multiplexer if there is one,
 * otherwise through the lines' mutes.
 */
#include "audio/device/win/capture_mixer.h"

#include <cwchar>

#include "audio/device/win/win_device.h"

namespace {

using namespace legacy_mixer;

// Names that drivers give a line input that records what the speakers play.
const wchar_t* const kLineInputNames[] = {L"立体声", L"混音",         L"立體聲",
                                          L"Stereo", L"stereo",       L"Mix",
                                          L"mix",    L"Mixed Output", L"What You Hear"};
// Used only for analog lines on a sister's playback side, where the component type does not say
// microphone.
const wchar_t* const kMicrophoneNames[] = {L"麦克风", L"麥克風", L"Microphone", L"microphone",
                                           L"Front",  L"front",  L"Rear",       L"rear"};

template <size_t N>
bool ContainsAny(const wchar_t* text, const wchar_t* const (&words)[N]) {
  // Matches substrings and is case-sensitive, so "Stereo Mix" is found by "Stereo".
  for (const wchar_t* word : words) {
    if (std::wcsstr(text, word)) return true;
  }
  return false;
}

bool IsBoostType(DWORD type) {
  return type == MIXERCONTROL_CONTROLTYPE_ONOFF || type == MIXERCONTROL_CONTROLTYPE_LOUDNESS;
}

}  // namespace

int32_t CaptureMixer::Open(CWinDevice& device) {
  if (device.OpenMixer(mixer_.Receive(), &caps_) != 0 || !mixer_) return -1;
  for (const MIXERLINEW& line : Destinations(mixer(), caps_)) {
    // The first wave-in destination is taken and later ones are not looked at.
    if (line.dwComponentType != kDestinationWaveIn) continue;
    destination_ = line;
    sources_ = Sources(mixer(), destination_);
    const std::vector<MIXERCONTROLW> mux =
        ControlsOfType(mixer(), destination_, MIXERCONTROL_CONTROLTYPE_MUX);
    // Without a multiplexer, SelectSource and IsSourceSelected work by muting instead.
    hasMux_ = !mux.empty();
    if (hasMux_) mux_ = mux.front();
    return 0;
  }
  return -1;
}

const std::vector<CaptureMixer::Sister>& CaptureMixer::Sisters() {
  if (sistersOpened_) return sisters_;
  // Set before the search, so a search that finds or opens nothing is not repeated.
  sistersOpened_ = true;
  const UINT n = MixerApi().NumDevs();
  for (UINT i = 0; i < n; ++i) {
    Sister sister;
    if (MixerApi().GetDevCaps(i, &sister.caps, sizeof(sister.caps)) != MMSYSERR_NOERROR ||
        sister.caps.wMid != caps_.wMid || sister.caps.wPid != caps_.wPid) {
      continue;
    }
    // The handle copied into sister.mixer is valid only while this owner lives, so the owner is
    // stored in sisterMixers_ beside it.
    auto opened = std::make_unique<ScopedMixer>();
    if (MixerApi().Open(opened->Receive(), i, MIXER_OBJECTF_MIXER) != MMSYSERR_NOERROR ||
        !*opened) {
      continue;
    }
    sister.mixer = opened->object();
    sisters_.push_back(sister);
    sisterMixers_.push_back(std::move(opened));
  }
  return sisters_;
}

bool CaptureMixer::AnalogIsMicrophone(const wchar_t* name) {
  for (const Sister& sister : Sisters()) {
    for (const MIXERLINEW& playback : Destinations(sister.mixer, sister.caps)) {
      if (!IsSpeakerDestination(playback)) continue;
      for (const MIXERLINEW& source : Sources(sister.mixer, playback)) {
        // The first playback destination that has a line of this name decides.
        if (std::wcscmp(source.szName, name) == 0) {
          return source.dwComponentType == kSourceMicrophone;
        }
      }
    }
  }
  return false;
}

bool CaptureMixer::IsMicrophone(const MIXERLINEW& line) {
  if (line.dwComponentType == kSourceMicrophone) return true;
  // The type is tested first, so sister mixers are opened only for analog lines.
  return line.dwComponentType == kSourceAnalog && AnalogIsMicrophone(line.szName);
}

std::vector<MIXERLINEW> CaptureMixer::MicrophoneLines() {
  // A lone source is returned whatever its type, since there is nothing to choose between.
  if (sources_.size() == 1) return sources_;
  std::vector<MIXERLINEW> found;
  for (const MIXERLINEW& line : sources_) {
    if (IsMicrophone(line)) found.push_back(line);
  }
  return found;
}

bool CaptureMixer::FirstMicrophoneLine(MIXERLINEW* line) {
  const std::vector<MIXERLINEW> lines = MicrophoneLines();
  if (lines.empty()) return false;
  *line = lines.front();
  return true;
}

bool CaptureMixer::LineInputLine(MIXERLINEW* line) {
  // An analog line that is not a microphone wins at once. A line known only by its name counts
  // only while no analog microphone has come before it: "Stereo Mix" listed first is returned, but
  // listed after an analog microphone it is passed over.
  bool analogMicrophoneMet = false;
  for (const MIXERLINEW& source : sources_) {
    if (source.dwComponentType == kSourceAnalog) {
      if (!AnalogIsMicrophone(source.szName)) {
        *line = source;
        return true;
      }
      analogMicrophoneMet = true;
      continue;
    }
    if (!analogMicrophoneMet && ContainsAny(source.szName, kLineInputNames)) {
      *line = source;
      return true;
    }
  }
  return false;
}

int32_t CaptureMixer::SelectSource(const std::vector<MIXERLINEW>& chosen) {
  if (chosen.empty()) return -1;
  if (hasMux_) {
    // A multiplexer gets only the first chosen line; the mute path below unmutes all of them.
    return SelectMuxLine(mixer(), mux_, chosen.front().dwLineID) == MMSYSERR_NOERROR ? 0 : -1;
  }
  auto isChosen = [&chosen](const MIXERLINEW& line) {
    for (const MIXERLINEW& c : chosen) {
      if (c.dwLineID == line.dwLineID) return true;
    }
    return false;
  };
  int32_t result = 0;
  for (const MIXERLINEW& line : sources_) {
    // A line without controls cannot be muted and is left as it is.
    if (line.cControls != 0) result |= CWinDevice::SetLineMute(mixer(), line, !isChosen(line));
  }
  if (destination_.cControls != 0) result |= CWinDevice::SetLineMute(mixer(), destination_, false);
  return result == 0 ? 0 : -1;
}

bool CaptureMixer::IsSourceSelected(const MIXERLINEW& line) {
  if (hasMux_) {
    std::vector<MuxItem> items;
    // A failed read, or a line that has no item on the multiplexer, counts as not selected.
    if (ReadMux(mixer(), mux_, &items) != MMSYSERR_NOERROR) return false;
    for (const MuxItem& item : items) {
      if (item.lineId == line.dwLineID) return item.selected;
    }
    return false;
  }
  // Only an answer of 0 means unmuted; anything else counts as not selected.
  return CWinDevice::GetLineMute(mixer(), line) == 0;
}

std::vector<CaptureMixer::Boost> CaptureMixer::BoostControls() {
  std::vector<Boost> found;
  MIXERLINEW microphone{};
  if (!FirstMicrophoneLine(&microphone)) return found;
  for (const MIXERCONTROLW& c : CWinDevice::GetLineControls(mixer(), microphone)) {
    // On the microphone's own line the control type is enough, and one hit here skips the sister
    // mixers.
    if (IsBoostType(c.dwControlType)) found.push_back({mixer(), c});
  }
  if (!found.empty()) return found;
  for (const Sister& sister : Sisters()) {
    for (const MIXERLINEW& playback : Destinations(sister.mixer, sister.caps)) {
      if (!IsSpeakerDestination(playback)) continue;
      for (const MIXERLINEW& source : Sources(sister.mixer, playback)) {
        // A line typed microphone must carry exactly the recording line's name, while an analog
        // line needs only a microphone-like word in its name.
        const bool matches = (source.dwComponentType == kSourceMicrophone &&
                              std::wcscmp(source.szName, microphone.szName) == 0) ||
                             (source.dwComponentType == kSourceAnalog &&
                              ContainsAny(source.szName, kMicrophoneNames));
        if (!matches) continue;
        for (const MIXERCONTROLW& c : CWinDevice::GetLineControls(sister.mixer, source)) {
          if (IsBoostType(c.dwControlType) && IsBoostControlName(c.szName)) {
            // The control is stored with its sister's handle, which this object owns, so the
            // result is usable only while this object lives.
            found.push_back({sister.mixer, c});
          }
        }
      }
    }
  }
  return found;
}
