/*
 * Reads and sets controls of the Windows mixer API: mute switches, volumes and the multiplexer
 * that picks a source line. Calls go through MixerApi(), which is the system's mixer unless a test
 * has installed another. The usual path is from a mixer's destinations to their sources, then to
 * the controls of a line, then to a control's value. Lists are built new for each request, so
 * nothing is cached between calls.
 */
#include "audio/device/win/legacy_mixer.h"

#include <atomic>

#include "audio/device/win/win_device.h"

namespace {

class SystemMixer final : public IMixerApi {
 public:
  UINT NumDevs() override { return mixerGetNumDevs(); }
  MMRESULT GetDevCaps(UINT_PTR id, MIXERCAPSW* caps, UINT size) override {
    return mixerGetDevCapsW(id, caps, size);
  }
  MMRESULT Open(HMIXER* mixer, UINT id, DWORD flags) override {
    // The two zeros mean no callback and no instance data, so the mixer sends no change messages.
    return mixerOpen(mixer, id, 0, 0, flags);
  }
  MMRESULT Close(HMIXER mixer) override { return mixerClose(mixer); }
  MMRESULT GetId(HMIXEROBJ object, UINT* id, DWORD flags) override {
    return mixerGetID(object, id, flags);
  }
  MMRESULT GetLineInfo(HMIXEROBJ mixer, MIXERLINEW* line, DWORD flags) override {
    return mixerGetLineInfoW(mixer, line, flags);
  }
  MMRESULT GetLineControls(HMIXEROBJ mixer, MIXERLINECONTROLSW* controls, DWORD flags) override {
    return mixerGetLineControlsW(mixer, controls, flags);
  }
  MMRESULT GetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags) override {
    return mixerGetControlDetailsW(mixer, details, flags);
  }
  MMRESULT SetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags) override {
    return mixerSetControlDetails(mixer, details, flags);
  }
};

SystemMixer g_system;
// Null stands for the system mixer.
std::atomic<IMixerApi*> g_installed{nullptr};

// The result points at the caller's data, which must stay alive until the mixer call returns. One
// channel means that a value written applies to all channels of the control alike.
MIXERCONTROLDETAILS Details(const MIXERCONTROLW& control, DWORD items, DWORD size, void* data) {
  MIXERCONTROLDETAILS d{};
  d.cbStruct = sizeof(d);
  d.dwControlID = control.dwControlID;
  d.cChannels = 1;
  d.cMultipleItems = items;
  d.cbDetails = size;
  d.paDetails = data;
  return d;
}

}  // namespace

IMixerApi& MixerApi() {
  IMixerApi* installed = g_installed.load();
  return installed ? *installed : g_system;
}

// The pointer is not owned and null brings back the system mixer. Change it only while no
// ScopedMixer is open, since Close goes to the mixer installed at that moment.
void SetMixerApiForTest(IMixerApi* api) { g_installed.store(api); }

ScopedMixer::~ScopedMixer() { Close(); }

HMIXER* ScopedMixer::Receive() {
  // The old handle is closed first, because the caller will overwrite it through the returned
  // address.
  Close();
  return &mixer_;
}

void ScopedMixer::Close() {
  if (mixer_) MixerApi().Close(mixer_);
  // Clearing the handle lets Close run again, as the destructor does, without closing twice.
  mixer_ = nullptr;
}

// An empty result means either that the line has no controls or that the query failed; the callers
// treat both alike.
std::vector<MIXERCONTROLW> CWinDevice::GetLineControls(HMIXEROBJ mixer, const MIXERLINEW& line) {
  std::vector<MIXERCONTROLW> controls(line.cControls);
  if (controls.empty()) return controls;
  MIXERLINECONTROLSW query{};
  query.cbStruct = sizeof(query);
  query.dwLineID = line.dwLineID;
  query.cControls = line.cControls;
  query.cbmxctrl = sizeof(MIXERCONTROLW);
  query.pamxctrl = controls.data();
  if (MixerApi().GetLineControls(mixer, &query, MIXER_GETLINECONTROLSF_ALL) != MMSYSERR_NOERROR) {
    controls.clear();
  }
  for (MIXERCONTROLW& c : controls) {
    // The last character of each name is forced to null, so the names can be read as strings even
    // if they fill the whole field.
    c.szShortName[MIXER_SHORT_NAME_CHARS - 1] = L'\0';
    c.szName[MIXER_LONG_NAME_CHARS - 1] = L'\0';
  }
  return controls;
}

// Writes to every mute control of the line. A line with controls but no mute switch gives 0, as
// success does; the error codes are ORed, so a nonzero result tells that a write failed but not
// reliably which error it was.
int32_t CWinDevice::SetLineMute(HMIXEROBJ mixer, const MIXERLINEW& line, bool mute) {
  const std::vector<MIXERCONTROLW> controls = GetLineControls(mixer, line);
  if (controls.empty()) return -1;
  MMRESULT result = MMSYSERR_NOERROR;
  for (const MIXERCONTROLW& c : controls) {
    if (c.dwControlType != MIXERCONTROL_CONTROLTYPE_MUTE) continue;
    result |= legacy_mixer::WriteValue(mixer, c, mute ? 1 : 0);
  }
  return static_cast<int32_t>(result);
}

// The first mute control that can be read decides: 1 muted, 0 not muted. -1 means that there is
// none or that none could be read.
int32_t CWinDevice::GetLineMute(HMIXEROBJ mixer, const MIXERLINEW& line) {
  const std::vector<MIXERCONTROLW> controls = GetLineControls(mixer, line);
  if (controls.empty()) return -1;
  int32_t last = -1;
  for (const MIXERCONTROLW& c : controls) {
    if (c.dwControlType != MIXERCONTROL_CONTROLTYPE_MUTE) continue;
    DWORD value = 0;
    if (legacy_mixer::ReadValue(mixer, c, &value) == MMSYSERR_NOERROR) return value ? 1 : 0;
    // The mixer's error codes are positive, and 1 would read as muted: a failed read is -1.
    last = -1;
  }
  return last;
}

namespace legacy_mixer {

bool IsSpeakerDestination(const MIXERLINEW& line) {
  return line.dwComponentType == kDestinationSpeakers ||
         line.dwComponentType == kDestinationHeadphones;
}

std::vector<MIXERLINEW> Destinations(HMIXEROBJ mixer, const MIXERCAPSW& caps) {
  std::vector<MIXERLINEW> lines;
  for (DWORD d = 0; d < caps.cDestinations; ++d) {
    MIXERLINEW line{};
    line.cbStruct = sizeof(line);
    line.dwDestination = d;
    if (MixerApi().GetLineInfo(mixer, &line, MIXER_GETLINEINFOF_DESTINATION) != MMSYSERR_NOERROR) {
      // A destination that can't be read is left out, so a place in the result is not a
      // destination number: if 1 of 0, 1 and 2 fails, place 1 holds destination 2. Use
      // dwDestination instead.
      continue;
    }
    line.szName[MIXER_LONG_NAME_CHARS - 1] = L'\0';
    lines.push_back(line);
  }
  return lines;
}

std::vector<MIXERLINEW> Sources(HMIXEROBJ mixer, const MIXERLINEW& destination) {
  std::vector<MIXERLINEW> lines;
  for (DWORD s = 0; s < destination.cConnections; ++s) {
    MIXERLINEW line{};
    line.cbStruct = sizeof(line);
    // A source is numbered within its destination, so both numbers are needed to find it.
    // Unreadable sources are left out here too.
    line.dwDestination = destination.dwDestination;
    line.dwSource = s;
    if (MixerApi().GetLineInfo(mixer, &line, MIXER_GETLINEINFOF_SOURCE) != MMSYSERR_NOERROR) {
      continue;
    }
    line.szName[MIXER_LONG_NAME_CHARS - 1] = L'\0';
    lines.push_back(line);
  }
  return lines;
}

std::vector<MIXERCONTROLW> ControlsOfType(HMIXEROBJ mixer, const MIXERLINEW& line, DWORD type) {
  std::vector<MIXERCONTROLW> all = CWinDevice::GetLineControls(mixer, line);
  std::vector<MIXERCONTROLW> matching;
  for (const MIXERCONTROLW& c : all) {
    if (c.dwControlType == type) matching.push_back(c);
  }
  return matching;
}

MMRESULT ReadValue(HMIXEROBJ mixer, const MIXERCONTROLW& control, DWORD* value) {
  // A control with several items (a multiplexer) is not a single value.
  if (control.cMultipleItems > 1) return MMSYSERR_INVALPARAM;
  DWORD read = 0;
  MIXERCONTROLDETAILS d = Details(control, control.cMultipleItems, sizeof(DWORD), &read);
  const MMRESULT r = MixerApi().GetControlDetails(mixer, &d, MIXER_GETCONTROLDETAILSF_VALUE);
  // *value is written only on success, so the caller's initial value survives a failure.
  if (r == MMSYSERR_NOERROR) *value = read;
  return r;
}

MMRESULT WriteValue(HMIXEROBJ mixer, const MIXERCONTROLW& control, DWORD value) {
  if (control.cMultipleItems > 1) return MMSYSERR_INVALPARAM;
  MIXERCONTROLDETAILS d = Details(control, control.cMultipleItems, sizeof(DWORD), &value);
  return MixerApi().SetControlDetails(mixer, &d, MIXER_SETCONTROLDETAILSF_VALUE);
}

// Two queries on the same control are joined by index: the list texts give the line that each item
// stands for, the values tell whether it is selected. *items is replaced only when both succeed.
MMRESULT ReadMux(HMIXEROBJ mixer, const MIXERCONTROLW& mux, std::vector<MuxItem>* items) {
  const DWORD n = mux.cMultipleItems;
  if (n == 0) return MMSYSERR_INVALPARAM;
  std::vector<MIXERCONTROLDETAILS_LISTTEXTW> texts(n);
  std::vector<MIXERCONTROLDETAILS_BOOLEAN> values(n);
  MIXERCONTROLDETAILS d = Details(mux, n, sizeof(MIXERCONTROLDETAILS_LISTTEXTW), texts.data());
  MMRESULT r = MixerApi().GetControlDetails(mixer, &d, MIXER_GETCONTROLDETAILSF_LISTTEXT);
  if (r != MMSYSERR_NOERROR) return r;
  d = Details(mux, n, sizeof(MIXERCONTROLDETAILS_BOOLEAN), values.data());
  r = MixerApi().GetControlDetails(mixer, &d, MIXER_GETCONTROLDETAILSF_VALUE);
  if (r != MMSYSERR_NOERROR) return r;
  items->clear();
  for (DWORD i = 0; i < n; ++i) items->push_back({texts[i].dwParam1, values[i].fValue != 0});
  return MMSYSERR_NOERROR;
}

MMRESULT SelectMuxLine(HMIXEROBJ mixer, const MIXERCONTROLW& mux, DWORD lineId) {
  std::vector<MuxItem> items;
  const MMRESULT r = ReadMux(mixer, mux, &items);
  if (r != MMSYSERR_NOERROR) return r;
  std::vector<MIXERCONTROLDETAILS_BOOLEAN> values(items.size());
  bool found = false;
  for (size_t i = 0; i < items.size(); ++i) {
    values[i].fValue = items[i].lineId == lineId ? 1 : 0;
    found = found || items[i].lineId == lineId;
  }
  // A line that the multiplexer does not list is not selected by clearing every item.
  if (!found) return MIXERR_INVALLINE;
  MIXERCONTROLDETAILS d = Details(mux, static_cast<DWORD>(values.size()),
                                  sizeof(MIXERCONTROLDETAILS_BOOLEAN), values.data());
  return MixerApi().SetControlDetails(mixer, &d, MIXER_SETCONTROLDETAILSF_VALUE);
}

bool VolumeControl(HMIXEROBJ mixer, const MIXERLINEW& line, MIXERCONTROLW* control) {
  const std::vector<MIXERCONTROLW> found =
      ControlsOfType(mixer, line, MIXERCONTROL_CONTROLTYPE_VOLUME);
  if (found.empty()) return false;
  *control = found.front();
  return true;
}

}  // namespace legacy_mixer
