// The multimedia mixer of Windows XP, which the devices use below Windows 6 for microphone
// volume, mute, boost and source selection and for the speaker's volumes and mute: the mixer
// calls behind one seam (tests install a fake mixer; the default calls winmm), an opened mixer
// that closes itself, and the line and control look-ups that the capture and render sides share.
//
// Everything here runs on the caller's thread and keeps no state between calls.
#pragma once

#include <windows.h>

#include <mmsystem.h>

#include <cstdint>
#include <vector>

class IMixerApi {
 public:
  virtual UINT NumDevs() = 0;
  virtual MMRESULT GetDevCaps(UINT_PTR id, MIXERCAPSW* caps, UINT size) = 0;
  virtual MMRESULT Open(HMIXER* mixer, UINT id, DWORD flags) = 0;
  virtual MMRESULT Close(HMIXER mixer) = 0;
  virtual MMRESULT GetId(HMIXEROBJ object, UINT* id, DWORD flags) = 0;
  virtual MMRESULT GetLineInfo(HMIXEROBJ mixer, MIXERLINEW* line, DWORD flags) = 0;
  virtual MMRESULT GetLineControls(HMIXEROBJ mixer, MIXERLINECONTROLSW* controls, DWORD flags) = 0;
  virtual MMRESULT GetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details,
                                     DWORD flags) = 0;
  virtual MMRESULT SetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details,
                                     DWORD flags) = 0;

 protected:
  ~IMixerApi() = default;
};

IMixerApi& MixerApi();
// Null restores the system's own.
void SetMixerApiForTest(IMixerApi* api);

// An opened mixer; closed when this goes, on every way out of an operation.
class ScopedMixer {
 public:
  ScopedMixer() = default;
  ~ScopedMixer();
  ScopedMixer(const ScopedMixer&) = delete;
  ScopedMixer& operator=(const ScopedMixer&) = delete;

  HMIXER* Receive();  // for an opening call; closes what was held
  HMIXER get() const { return mixer_; }
  HMIXEROBJ object() const { return reinterpret_cast<HMIXEROBJ>(mixer_); }
  explicit operator bool() const { return mixer_ != nullptr; }

 private:
  void Close();
  HMIXER mixer_ = nullptr;
};

// Line and control look-ups on an opened mixer.
namespace legacy_mixer {

// Component types of the lines that the devices look at.
inline constexpr DWORD kDestinationSpeakers = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
inline constexpr DWORD kDestinationHeadphones = MIXERLINE_COMPONENTTYPE_DST_HEADPHONES;
inline constexpr DWORD kDestinationWaveIn = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
inline constexpr DWORD kSourceMicrophone = MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
inline constexpr DWORD kSourceAnalog = MIXERLINE_COMPONENTTYPE_SRC_ANALOG;
inline constexpr DWORD kSourceWaveOut = MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;

bool IsSpeakerDestination(const MIXERLINEW& line);

// The destination lines of the mixer, in order; those that cannot be read are left out.
std::vector<MIXERLINEW> Destinations(HMIXEROBJ mixer, const MIXERCAPSW& caps);
// The source lines of a destination, in order.
std::vector<MIXERLINEW> Sources(HMIXEROBJ mixer, const MIXERLINEW& destination);
// The line's controls of one type, in order.
std::vector<MIXERCONTROLW> ControlsOfType(HMIXEROBJ mixer, const MIXERLINEW& line, DWORD type);

// One channel of one 32-bit value (unsigned or boolean alike).
MMRESULT ReadValue(HMIXEROBJ mixer, const MIXERCONTROLW& control, DWORD* value);
MMRESULT WriteValue(HMIXEROBJ mixer, const MIXERCONTROLW& control, DWORD value);

// The items of a multiplexer control: the line each item selects, and whether it is selected.
struct MuxItem {
  DWORD lineId = 0;
  bool selected = false;
};
MMRESULT ReadMux(HMIXEROBJ mixer, const MIXERCONTROLW& mux, std::vector<MuxItem>* items);
// Selects the item of the line and clears every other.
MMRESULT SelectMuxLine(HMIXEROBJ mixer, const MIXERCONTROLW& mux, DWORD lineId);

// The volume control of a line (the first of its type), when it has one.
bool VolumeControl(HMIXEROBJ mixer, const MIXERLINEW& line, MIXERCONTROLW* control);

}  // namespace legacy_mixer
