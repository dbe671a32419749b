// A fake multimedia mixer for the Windows XP paths of the devices: mixer devices with their
// manufacturer and product ids, destination lines, source lines and controls (volume, mute,
// on/off, loudness, multiplexer), and which mixer each wave device belongs to. Installed as the
// devices' mixer while it lives; counts openings and closings so that a test sees a mixer left
// open. Not thread-safe: the tests call it from one thread.
#pragma once

#include <windows.h>

#include <mmsystem.h>

#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "audio/device/win/legacy_mixer.h"

namespace fake {

// The object-type bits of a mixer call's flags.
inline constexpr DWORD kMixerObjectMask = 0xF0000000;

// Whether muxLines is empty decides how the mixer treats a control, not its type: empty means one
// DWORD in value, otherwise one on/off flag per item. muxSelected must then be as long as
// muxLines, because reads and writes index both by the length of muxLines.
struct MixerControl {
  DWORD type = 0;
  std::wstring name;
  DWORD value = 0;
  std::vector<DWORD> muxLines;  // a multiplexer: the line of each item
  std::vector<bool> muxSelected;
  // Counts writes that reach this control with the right flags and detail size, so a test can tell
  // "set to the same value" from "not set at all".
  uint32_t sets = 0;
  // Makes reads fail with MMSYSERR_ERROR while writes still work.
  bool failRead = false;
};

struct MixerLine {
  DWORD type = 0;
  std::wstring name;
  std::vector<MixerControl> controls;
  std::vector<MixerLine> sources;  // a destination's source lines
};

// Devices with the same mid and pid stand for mixers of one card; the sister-mixer test relies on
// this pair to tell cards apart.
struct MixerDevice {
  WORD mid = 1;
  WORD pid = 1;
  std::wstring name = L"Fake Mixer";
  std::vector<MixerLine> destinations;
};

inline MixerControl Control(DWORD type, const wchar_t* name, DWORD value = 0) {
  MixerControl c;
  c.type = type;
  c.name = name;
  c.value = value;
  return c;
}
inline MixerControl Volume(DWORD value) {
  return Control(MIXERCONTROL_CONTROLTYPE_VOLUME, L"Volume", value);
}
inline MixerControl Mute(bool on) { return Control(MIXERCONTROL_CONTROLTYPE_MUTE, L"Mute", on); }

// The id of destination d's line, and of its source s's.
inline DWORD LineId(DWORD d) { return 0xFFFF0000u | d; }
// A source id keeps the source in the high word: LineId(1, 2) is 0x00020001, while destination 1
// itself is 0xFFFF0001. A source index of 0xFFFF would therefore read as a destination.
inline DWORD LineId(DWORD d, DWORD s) { return (s << 16) | d; }

// Calls look the devices up afresh through the index stored for each open handle, so a test may
// edit lines and controls between calls and the next call sees the change.
class Mixer final : public IMixerApi {
 public:
  Mixer() { SetMixerApiForTest(this); }
  ~Mixer() { SetMixerApiForTest(nullptr); }

  std::vector<MixerDevice> devices;
  // Indexed by wave device id, with indices into devices as values. A wave device past the end has
  // no mixer and GetId answers MMSYSERR_BADDEVICEID.
  std::vector<UINT> waveInMixer, waveOutMixer;  // the mixer of each wave device
  uint32_t opens = 0, closes = 0;
  bool failOpen = false;

  // Indices are not checked, and the reference points into nested vectors: adding or erasing
  // devices, lines or controls can invalidate it.
  MixerLine& Destination(UINT device, DWORD d) { return devices[device].destinations[d]; }
  MixerLine& Source(UINT device, DWORD d, DWORD s) { return Destination(device, d).sources[s]; }

  UINT NumDevs() override { return static_cast<UINT>(devices.size()); }
  MMRESULT GetDevCaps(UINT_PTR id, MIXERCAPSW* caps, UINT size) override {
    if (id >= devices.size() || size < sizeof(MIXERCAPSW)) return MMSYSERR_BADDEVICEID;
    *caps = MIXERCAPSW{};
    caps->wMid = devices[id].mid;
    caps->wPid = devices[id].pid;
    // The structure was zeroed above, so stopping one character short keeps a longer name
    // terminated.
    std::wcsncpy(caps->szPname, devices[id].name.c_str(), MAXPNAMELEN - 1);
    caps->cDestinations = static_cast<DWORD>(devices[id].destinations.size());
    return MMSYSERR_NOERROR;
  }
  MMRESULT Open(HMIXER* mixer, UINT id, DWORD flags) override {
    // Refused before the count goes up, so a failed opening needs no matching close.
    if (failOpen) return MMSYSERR_ALLOCATED;
    if ((flags & kMixerObjectMask) != MIXER_OBJECTF_MIXER) return MMSYSERR_NOTSUPPORTED;
    if (id >= devices.size()) return MMSYSERR_BADDEVICEID;
    ++opens;
    // Handles start at 0x4000 and are not reused during the mixer's life, so one that was closed
    // stays invalid even after later openings.
    const auto handle = reinterpret_cast<HMIXER>(static_cast<uintptr_t>(0x4000 + nextHandle_++));
    open_[handle] = id;
    *mixer = handle;
    return MMSYSERR_NOERROR;
  }
  MMRESULT Close(HMIXER mixer) override {
    // Closing an unknown or already closed handle is an error and is not counted, so a double
    // close cannot hide a mixer left open.
    if (!open_.erase(mixer)) return MMSYSERR_INVALHANDLE;
    ++closes;
    return MMSYSERR_NOERROR;
  }
  MMRESULT GetId(HMIXEROBJ object, UINT* id, DWORD flags) override {
    // For the wave flags the object is the device number itself cast to a handle type, not a
    // pointer; the HMIXER case below casts it back to a handle instead.
    const auto wave = static_cast<size_t>(reinterpret_cast<uintptr_t>(object));
    switch (flags & kMixerObjectMask) {
      case MIXER_OBJECTF_WAVEIN:
        if (wave >= waveInMixer.size()) return MMSYSERR_BADDEVICEID;
        *id = waveInMixer[wave];
        return MMSYSERR_NOERROR;
      case MIXER_OBJECTF_WAVEOUT:
        if (wave >= waveOutMixer.size()) return MMSYSERR_BADDEVICEID;
        *id = waveOutMixer[wave];
        return MMSYSERR_NOERROR;
      case MIXER_OBJECTF_HMIXER: {
        const auto it = open_.find(reinterpret_cast<HMIXER>(object));
        if (it == open_.end()) return MMSYSERR_INVALHANDLE;
        *id = it->second;
        return MMSYSERR_NOERROR;
      }
      default:
        return MMSYSERR_NOTSUPPORTED;
    }
  }
  MMRESULT GetLineInfo(HMIXEROBJ object, MIXERLINEW* line, DWORD flags) override {
    MixerDevice* device = DeviceOf(object);
    if (!device) return MMSYSERR_INVALHANDLE;
    const DWORD d = line->dwDestination;
    if (d >= device->destinations.size()) return MIXERR_INVALLINE;
    const MixerLine* found = &device->destinations[d];
    DWORD id = LineId(d);
    // dwSource is read for a source query alone; a destination query needs just dwDestination.
    if ((flags & MIXER_GETLINEINFOF_QUERYMASK) == MIXER_GETLINEINFOF_SOURCE) {
      if (line->dwSource >= found->sources.size()) return MIXERR_INVALLINE;
      id = LineId(d, line->dwSource);
      found = &found->sources[line->dwSource];
    } else if ((flags & MIXER_GETLINEINFOF_QUERYMASK) != MIXER_GETLINEINFOF_DESTINATION) {
      return MMSYSERR_NOTSUPPORTED;
    }
    line->dwLineID = id;
    line->dwComponentType = found->type;
    // One channel, in keeping with the single value that each volume or mute holds.
    line->cChannels = 1;
    line->cConnections = static_cast<DWORD>(found->sources.size());
    line->cControls = static_cast<DWORD>(found->controls.size());
    std::wcsncpy(line->szName, found->name.c_str(), MIXER_LONG_NAME_CHARS - 1);
    return MMSYSERR_NOERROR;
  }
  MMRESULT GetLineControls(HMIXEROBJ object, MIXERLINECONTROLSW* query, DWORD flags) override {
    MixerLine* line = LineOf(object, query->dwLineID);
    if (!line) return MIXERR_INVALLINE;
    // The caller has to pass the exact control count, as GetLineInfo reports it in cControls, with
    // an array of that size; asking by id or by type is refused.
    if (flags != MIXER_GETLINECONTROLSF_ALL || query->cControls != line->controls.size() ||
        query->cbmxctrl != sizeof(MIXERCONTROLW)) {
      return MMSYSERR_INVALPARAM;
    }
    for (size_t c = 0; c < line->controls.size(); ++c) {
      MIXERCONTROLW& out = query->pamxctrl[c];
      out = MIXERCONTROLW{};
      out.cbStruct = sizeof(out);
      // Control 1 of destination 1 gets (0xFFFF0001 << 4) ^ 1 = 0xFFF00011. The index has just
      // four bits, so a line can have at most 16 controls before ids collide.
      out.dwControlID = (query->dwLineID << 4) ^ static_cast<DWORD>(c);
      out.dwControlType = line->controls[c].type;
      out.cMultipleItems = static_cast<DWORD>(line->controls[c].muxLines.size());
      if (out.cMultipleItems) out.fdwControl = MIXERCONTROL_CONTROLF_MULTIPLE;
      std::wcsncpy(out.szName, line->controls[c].name.c_str(), MIXER_LONG_NAME_CHARS - 1);
    }
    return MMSYSERR_NOERROR;
  }
  MMRESULT GetControlDetails(HMIXEROBJ object, MIXERCONTROLDETAILS* d, DWORD flags) override {
    MixerControl* c = ControlOf(object, d->dwControlID);
    if (!c) return MIXERR_INVALCONTROL;
    if (c->failRead) return MMSYSERR_ERROR;
    const DWORD query = flags & MIXER_GETCONTROLDETAILSF_QUERYMASK;
    if (c->muxLines.empty()) {
      // Four bytes is the size of the one DWORD copied below; an item count of 0 or 1 is accepted.
      if (query != MIXER_GETCONTROLDETAILSF_VALUE || d->cbDetails != 4 || d->cMultipleItems > 1) {
        return MMSYSERR_INVALPARAM;
      }
      *static_cast<DWORD*>(d->paDetails) = c->value;
      return MMSYSERR_NOERROR;
    }
    // A multiplexer is read and written whole, one entry per item, in the order of muxLines.
    if (d->cMultipleItems != c->muxLines.size()) return MMSYSERR_INVALPARAM;
    for (size_t i = 0; i < c->muxLines.size(); ++i) {
      if (query == MIXER_GETCONTROLDETAILSF_LISTTEXT) {
        auto* text = static_cast<MIXERCONTROLDETAILS_LISTTEXTW*>(d->paDetails);
        text[i] = MIXERCONTROLDETAILS_LISTTEXTW{};
        // The line id lets a caller match an item to a source line without comparing names; the
        // item's name stays empty.
        text[i].dwParam1 = c->muxLines[i];
      } else {
        static_cast<MIXERCONTROLDETAILS_BOOLEAN*>(d->paDetails)[i].fValue = c->muxSelected[i];
      }
    }
    return MMSYSERR_NOERROR;
  }
  MMRESULT SetControlDetails(HMIXEROBJ object, MIXERCONTROLDETAILS* d, DWORD flags) override {
    MixerControl* c = ControlOf(object, d->dwControlID);
    if (!c) return MIXERR_INVALCONTROL;
    if (flags != MIXER_SETCONTROLDETAILSF_VALUE || d->cbDetails != 4) return MMSYSERR_INVALPARAM;
    ++c->sets;
    if (c->muxLines.empty()) {
      if (d->cMultipleItems > 1) return MMSYSERR_INVALPARAM;
      // Stored as given, without clamping, so a test can compare the exact number written.
      c->value = *static_cast<DWORD*>(d->paDetails);
      return MMSYSERR_NOERROR;
    }
    if (d->cMultipleItems != c->muxLines.size()) return MMSYSERR_INVALPARAM;
    for (size_t i = 0; i < c->muxLines.size(); ++i) {
      // Items are copied independently: selecting one does not clear the others, so the caller has
      // to send the complete selection.
      c->muxSelected[i] = static_cast<MIXERCONTROLDETAILS_BOOLEAN*>(d->paDetails)[i].fValue != 0;
    }
    return MMSYSERR_NOERROR;
  }

 private:
  MixerDevice* DeviceOf(HMIXEROBJ object) {
    // Resolves open mixer handles alone; a bare mixer or wave device number is not found here and
    // yields null.
    const auto it = open_.find(reinterpret_cast<HMIXER>(object));
    return it == open_.end() ? nullptr : &devices[it->second];
  }
  MixerLine* LineOf(HMIXEROBJ object, DWORD id) {
    MixerDevice* device = DeviceOf(object);
    const DWORD d = id & 0xFFFF;
    if (!device || d >= device->destinations.size()) return nullptr;
    MixerLine& destination = device->destinations[d];
    // 0xFFFF in the high word marks the destination itself; other values are a source index.
    if ((id >> 16) == 0xFFFF) return &destination;
    const DWORD s = id >> 16;
    return s < destination.sources.size() ? &destination.sources[s] : nullptr;
  }
  MixerControl* ControlOf(HMIXEROBJ object, DWORD id) {
    // Control ids are the line id shifted by four bits with the index in the low bits; the
    // top four bits of a destination's id are lost, so both kinds are tried.
    const DWORD index = id & 0xF;
    // For 0xFFF00011 the first candidate is 0xFFFF0001, destination 1. For 0x00200010 it is
    // 0xF0020001, whose source index is out of range, so the second, 0x00020001, finds source 2 of
    // destination 1.
    for (DWORD line : {(id >> 4) | 0xF0000000u, id >> 4}) {
      MixerLine* l = LineOf(object, line);
      if (l && index < l->controls.size() && ((line << 4) ^ index) == id)
        return &l->controls[index];
    }
    return nullptr;
  }

  // The handles now open, each with its index into devices; removing a device while a handle
  // refers to it, or to one after it, would leave that index wrong.
  std::map<HMIXER, UINT> open_;
  uintptr_t nextHandle_ = 0;
};

}  // namespace fake
