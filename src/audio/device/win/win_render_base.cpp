#include "audio/device/win/win_render_base.h"

#include <endpointvolume.h>

#include "audio/device/win/com_util.h"
#include "audio/device/win/device_topology.h"
#include "audio/graph/log.h"

int32_t CWinOut::OnlyForXp() {
  KELD_LOG(kKeldInfo, "[Info]Only for xp\n");
  return -1;
}

int32_t CWinOut::GetSpeakerOutHareWareDevForXP(uint32_t* value) {
  return CoreAudioOs() ? OnlyForXp() : MixerGetVolume(false, value);
}

int32_t CWinOut::SetSpeakerOutHareWareDevForXP(uint32_t value) {
  return CoreAudioOs() ? OnlyForXp() : MixerSetVolume(false, value);
}

int32_t CWinOut::GetSrcWaveOutDev(uint32_t* value) {
  return CoreAudioOs() ? OnlyForXp() : MixerGetVolume(true, value);
}

int32_t CWinOut::SetSrcWaveOutDev(uint32_t value) {
  return CoreAudioOs() ? OnlyForXp() : MixerSetVolume(true, value);
}

int32_t CWinOut::IsDevAvailable() {
  const bool ok = InitDevice() == 0;
  UninitDevice();
  return ok ? 1 : 0;
}

int32_t CWinOut::GetMuteState(bool* muted) {
  if (!muted) return -1;
  if (!CoreAudioOs()) return MixerGetMute(muted);
  std::wstring id;
  AVScopePtr<IMMDeviceEnumerator> enumerator;
  AVScopePtr<IMMDevice> endpoint;
  AVScopePtr<IPart> mutePart;
  AVScopePtr<IAudioMute> mute;
  BOOL value = FALSE;
  if (GetCurrentDeviceId(&id) != 0 ||
      FAILED(CoreAudioSystem().CreateEnumerator(ComOut(&enumerator))) || !enumerator ||
      FAILED(enumerator->GetDevice(id.c_str(), ComOut(&endpoint))) || !endpoint ||
      FAILED(FindUpstreamPart(endpoint.get(), kNodeMute, &mutePart)) ||
      FAILED(mutePart->Activate(CLSCTX_INPROC_SERVER, __uuidof(IAudioMute), ComOut(&mute))) ||
      !mute || FAILED(mute->GetMute(&value))) {
    return -1;
  }
  *muted = value != FALSE;
  return 0;
}

namespace {

// The mute node on the path from the sum node's incoming part `start` to a microphone.
bool MicrophoneMuteOnPath(IPart* start, AVScopePtr<IPart>* target) {
  AVScopePtr<IPart> lastMute;
  if (PartHasSubtype(start, kNodeMute)) lastMute = ComRetain(start);
  if (PartHasSubtype(start, kNodeMicrophone)) return false;
  bool found = false;
  WalkUpstreamFrom(start, [&](IPart* part) {
    if (PartHasSubtype(part, kNodeMute)) lastMute = ComRetain(part);
    if (!PartHasSubtype(part, kNodeMicrophone)) return false;
    found = static_cast<bool>(lastMute);
    return true;
  });
  if (found) *target = lastMute;
  return found;
}

}  // namespace

int32_t CWinOut::SetMicPlaybackMute(bool mute) {
  if (!CoreAudioOs()) return MixerSetMicPlaybackMute(mute);
  AVScopePtr<IMMDeviceEnumerator> enumerator;
  AVScopePtr<IMMDeviceCollection> list;
  UINT count = 0;
  if (FAILED(CoreAudioSystem().CreateEnumerator(ComOut(&enumerator))) || !enumerator ||
      FAILED(enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, ComOut(&list))) ||
      !list || FAILED(list->GetCount(&count))) {
    return -1;
  }
  for (UINT i = 0; i < count; ++i) {
    AVScopePtr<IMMDevice> endpoint;
    AVScopePtr<IPart> sum;
    AVScopePtr<IPartsList> inputs;
    UINT paths = 0;
    if (FAILED(list->Item(i, ComOut(&endpoint))) || !endpoint ||
        FAILED(FindUpstreamPart(endpoint.get(), kNodeSum, &sum)) ||
        FAILED(sum->EnumPartsIncoming(ComOut(&inputs))) || !inputs ||
        FAILED(inputs->GetCount(&paths))) {
      continue;
    }
    for (UINT p = 0; p < paths; ++p) {
      AVScopePtr<IPart> path;
      AVScopePtr<IPart> target;
      if (FAILED(inputs->GetPart(p, ComOut(&path))) || !path ||
          !MicrophoneMuteOnPath(path.get(), &target)) {
        continue;
      }
      AVScopePtr<IAudioMute> control;
      if (FAILED(target->Activate(CLSCTX_ALL, __uuidof(IAudioMute), ComOut(&control))) ||
          !control) {
        return -1;
      }
      return control->SetMute(mute ? TRUE : FALSE, nullptr);
    }
  }
  return -1;
}
