// The recording side of a microphone's multimedia mixer on Windows XP: the recording
// destination, which of its source lines are microphones and which is the line input, the
// choice between them (by the destination's multiplexer, or by muting the others), and the
// boost switches, which some drivers put on the microphone's line of a playback destination.
//
// One object serves one device operation: it opens the device's mixer, answers, and closes it
// (and any sister mixer it opened) when it goes. Not thread-safe.
#pragma once

#include <windows.h>

#include <mmsystem.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/device/win/legacy_mixer.h"

class CWinDevice;

class CaptureMixer {
 public:
  // Opens the device's mixer and finds its recording destination; -1 when either fails.
  int32_t Open(CWinDevice& device);

  HMIXEROBJ mixer() const { return mixer_.object(); }
  const MIXERLINEW& destination() const { return destination_; }
  bool HasMux() const { return hasMux_; }
  const MIXERCONTROLW& mux() const { return mux_; }

  // The source lines that are microphones, in order; a destination with a single source line
  // gives that line.
  std::vector<MIXERLINEW> MicrophoneLines();
  bool FirstMicrophoneLine(MIXERLINEW* line);
  bool LineInputLine(MIXERLINEW* line);

  // Makes the line the capture source: selected on the multiplexer, or unmuted with every
  // other source line muted (the destination unmuted too).
  int32_t SelectSource(const std::vector<MIXERLINEW>& chosen);
  // Whether the line is the capture source: its multiplexer item, or its mute being off.
  bool IsSourceSelected(const MIXERLINEW& line);

  // A boost switch with the mixer it belongs to.
  struct Boost {
    HMIXEROBJ mixer;
    MIXERCONTROLW control;
  };
  // The microphone's boost switches: on its own line, else on the matching microphone line of
  // a playback destination of a sister mixer (the same manufacturer and product).
  std::vector<Boost> BoostControls();

 private:
  // Whether an analog line of this name is a microphone, by the playback side of the sister
  // mixers.
  bool AnalogIsMicrophone(const wchar_t* name);
  bool IsMicrophone(const MIXERLINEW& line);
  // The mixers of the same manufacturer and product (this one opened again among them), each
  // opened once for this object.
  struct Sister {
    HMIXEROBJ mixer = nullptr;
    MIXERCAPSW caps{};
  };
  const std::vector<Sister>& Sisters();

  ScopedMixer mixer_;
  MIXERCAPSW caps_{};
  MIXERLINEW destination_{};
  std::vector<MIXERLINEW> sources_;
  bool hasMux_ = false;
  MIXERCONTROLW mux_{};
  bool sistersOpened_ = false;
  std::vector<std::unique_ptr<ScopedMixer>> sisterMixers_;
  std::vector<Sister> sisters_;
};
