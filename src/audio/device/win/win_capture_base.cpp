#include "audio/device/win/win_capture_base.h"

#include <atomic>
#include <cmath>
#include <vector>

#include "audio/device/win/com_util.h"
#include "audio/device/win/device_topology.h"
#include "audio/graph/log.h"

namespace {

constexpr float kBoostTargetDb = 20.0f;
constexpr float kBoostChangeDb = 0.0001f;
// The first request of the process to switch the boost off leaves it as it is.
std::atomic<bool> g_boost_off_seen{false};

}  // namespace

struct CWinInCap::BoostParts {
  AVScopePtr<IPerChannelDbLevel> level;  // the boost part's volume
  AVScopePtr<PartGainControl> agc;
  uint32_t volumeParts = 0;
};

CWinInCap::CWinInCap(const char* name) : CAudCapBase(name) { SetHardwareVolumeRange(0, 65535); }

void CWinInCap::ResetBoostRequestsForTest() { g_boost_off_seen.store(false); }

int32_t CWinInCap::SelDev(int32_t index) { return SelDevInternal(&index); }

int32_t CWinInCap::IsDevAvailable() {
  const bool ok = InitCapture() == 0;
  UninitCapture();
  return ok ? 1 : 0;
}

int32_t CWinInCap::CurrentEndpoint(AVScopePtr<IMMDevice>* out) {
  std::wstring id;
  AVScopePtr<IMMDeviceEnumerator> enumerator;
  if (GetCurrentDeviceId(&id) != 0 ||
      FAILED(CoreAudioSystem().CreateEnumerator(ComOut(&enumerator))) || !enumerator ||
      FAILED(enumerator->GetDevice(id.c_str(), ComOut(out))) || !*out) {
    return -1;
  }
  return 0;
}

int32_t CWinInCap::CurrentEndpointVolume(AVScopePtr<IAudioEndpointVolume>* out) {
  AVScopePtr<IMMDevice> endpoint;
  if (!CoreAudioOs() || CurrentEndpoint(&endpoint) != 0 ||
      FAILED(endpoint->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_INPROC_SERVER, nullptr,
                                ComOut(out))) ||
      !*out) {
    return -1;
  }
  return 0;
}

int32_t CWinInCap::OnVolLinear(uint32_t volume) {
  if (volume == 0) KELD_LOG(kKeldInfo, "[Info][Warning] nVol is SettoZero\n");
  AVScopePtr<IAudioEndpointVolume> endpoint;
  if (CoreAudioOs() && CurrentEndpointVolume(&endpoint) == 0) {
    const float scalar = static_cast<float>(volume) / 65535.0f;
    KELD_LOG(kKeldInfo, "OnVolLinearWASAPI vol = %f\n", static_cast<double>(scalar));
    if (SUCCEEDED(endpoint->SetMasterVolumeLevelScalar(scalar, nullptr))) return 0;
  }
  return MixerSetVolume(volume);
}

int32_t CWinInCap::GetVolLinear(uint32_t* volume) {
  if (!volume) return -1;
  AVScopePtr<IAudioEndpointVolume> endpoint;
  float scalar = 0.0f;
  if (CoreAudioOs() && CurrentEndpointVolume(&endpoint) == 0 &&
      SUCCEEDED(endpoint->GetMasterVolumeLevelScalar(&scalar))) {
    *volume = static_cast<uint32_t>(scalar * 65535.0f);
    return 0;
  }
  return MixerGetVolume(volume);
}

int32_t CWinInCap::GetCurfDBVol(float* db) {
  AVScopePtr<IAudioEndpointVolume> endpoint;
  if (!db || CurrentEndpointVolume(&endpoint) != 0 || FAILED(endpoint->GetMasterVolumeLevel(db))) {
    return -1;
  }
  KELD_LOG(kKeldInfo, "GetCurfDBVol = %f DB\n", static_cast<double>(*db));
  return 0;
}

int32_t CWinInCap::SelectByJack(const GUID& subtype) {
  std::vector<std::wstring> ids;
  AVScopePtr<IMMDeviceEnumerator> enumerator;
  if (!CoreAudioOs() || GetAllDeviceIds(&ids) != 0 ||
      FAILED(CoreAudioSystem().CreateEnumerator(ComOut(&enumerator))) || !enumerator) {
    return -1;
  }
  for (size_t i = 0; i < ids.size(); ++i) {
    AVScopePtr<IMMDevice> endpoint;
    GUID jack{};
    if (FAILED(enumerator->GetDevice(ids[i].c_str(), ComOut(&endpoint))) || !endpoint ||
        FAILED(GetJackSubtype(endpoint.get(), &jack)) || !IsEqualGUID(jack, subtype)) {
      continue;
    }
    // The endpoint's position in the list is the device index.
    auto index = static_cast<int32_t>(i);
    return SelDevInternal(&index);
  }
  return -1;
}

int32_t CWinInCap::SelectMicCapture() {
  return CoreAudioOs() ? SelectByJack(kNodeMicrophone) : MixerSelectMicrophone();
}

int32_t CWinInCap::SelectLineCapture() {
  return CoreAudioOs() ? SelectByJack(kNodeLineInput) : MixerSelectLineInput();
}

int32_t CWinInCap::HasLineCapture() {
  if (!CoreAudioOs()) return MixerHasLineInput();
  std::vector<std::wstring> ids;
  AVScopePtr<IMMDeviceEnumerator> enumerator;
  if (!CoreAudioOs() || GetAllDeviceIds(&ids) != 0 ||
      FAILED(CoreAudioSystem().CreateEnumerator(ComOut(&enumerator))) || !enumerator) {
    return -1;
  }
  for (const std::wstring& id : ids) {
    AVScopePtr<IMMDevice> endpoint;
    GUID jack{};
    if (SUCCEEDED(enumerator->GetDevice(id.c_str(), ComOut(&endpoint))) && endpoint &&
        SUCCEEDED(GetJackSubtype(endpoint.get(), &jack)) && IsEqualGUID(jack, kNodeLineInput)) {
      return 0;
    }
  }
  return -1;
}

int32_t CWinInCap::FindBoost(BoostParts* parts) {
  AVScopePtr<IMMDevice> endpoint;
  if (!CoreAudioOs() || CurrentEndpoint(&endpoint) != 0) return -1;
  WalkUpstream(endpoint.get(), [parts](IPart* part) {
    AVScopePtr<PartGainControl> agc;
    if (SUCCEEDED(part->Activate(CLSCTX_INPROC_SERVER, __uuidof(PartGainControl), ComOut(&agc))) &&
        agc) {
      parts->agc = agc;
    }
    AVScopePtr<IPerChannelDbLevel> level;
    if (FAILED(part->Activate(CLSCTX_INPROC_SERVER, __uuidof(IAudioVolumeLevel), ComOut(&level))) ||
        !level) {
      return false;
    }
    ++parts->volumeParts;
    float minimum = 0.0f, maximum = 0.0f, step = 0.0f;
    if (FAILED(level->GetLevelRange(0, &minimum, &maximum, &step))) return false;
    bool boost = minimum >= 0.0f;
    if (!boost) {
      LPWSTR name = nullptr;
      if (SUCCEEDED(part->GetName(&name)) && name) {
        CoTaskPtr<wchar_t> owned(name);
        boost = IsBoostControlName(name) != 0;
      }
    }
    if (boost) parts->level = level;
    return false;  // the whole path is walked
  });
  if (parts->agc) return 0;
  if (parts->level && parts->volumeParts >= 2) return 0;
  parts->level.reset();
  return -1;
}

namespace {

// The whole number of steps nearest to 20 dB, as a level above the range's bottom. A part
// that reports no step (0) gets 20 dB itself.
float BoostOnLevel(float minimum, float maximum, float step, bool fromMinimum) {
  if (step <= 0.0f) return std::fmin(maximum, (fromMinimum ? minimum : 0.0f) + kBoostTargetDb);
  const float n = std::trunc((step * 0.5f + kBoostTargetDb) / step);
  return fromMinimum ? std::fmin(maximum, minimum + n * step) : n * step;
}

}  // namespace

int32_t CWinInCap::GetMicBoost(uint8_t* on) {
  if (!on) return -1;
  if (!CoreAudioOs()) return MixerGetBoost(on);
  BoostParts parts;
  if (FindBoost(&parts) != 0) {
    *on = 0;
    return 0;  // a device without boost
  }
  if (parts.agc) {
    BOOL enabled = FALSE;
    if (FAILED(parts.agc->GetEnabled(&enabled))) return -1;
    *on = enabled ? 1 : 0;
    return 1;
  }
  float level = 0.0f, minimum = 0.0f, maximum = 0.0f, step = 0.0f;
  if (FAILED(parts.level->GetLevel(0, &level)) ||
      FAILED(parts.level->GetLevelRange(0, &minimum, &maximum, &step))) {
    return -1;
  }
  *on = level > minimum ? 1 : 0;
  return 1;
}

int32_t CWinInCap::SetMicBoost(bool on) {
  if (!CoreAudioOs()) return MixerSetBoost(on);
  BoostParts parts;
  if (FindBoost(&parts) != 0) return -1;
  if (parts.agc) return SUCCEEDED(parts.agc->SetEnabled(on ? TRUE : FALSE, nullptr)) ? 0 : -1;
  if (!on && !g_boost_off_seen.exchange(true)) return 0;
  float minimum = 0.0f, maximum = 0.0f, step = 0.0f;
  if (FAILED(parts.level->GetLevelRange(0, &minimum, &maximum, &step))) return -1;
  const float target = on ? BoostOnLevel(minimum, maximum, step, true) : minimum;
  return SUCCEEDED(parts.level->SetLevel(0, target, nullptr)) ? 0 : -1;
}

int32_t CWinInCap::GetMicBoostLevel(float* level, float* minimum, float* maximum, float* step) {
  if (!CoreAudioOs()) return MixerGetBoostLevel(level, minimum, maximum, step);
  BoostParts parts;
  const bool found = FindBoost(&parts) == 0;
  if (found && parts.agc) return 0;
  float values[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
  const bool read = found && SUCCEEDED(parts.level->GetLevel(0, &values[0])) &&
                    SUCCEEDED(parts.level->GetLevelRange(0, &values[1], &values[2], &values[3]));
  if (!read) std::fill(std::begin(values), std::end(values), -1.0f);
  if (level) *level = values[0];
  if (minimum) *minimum = values[1];
  if (maximum) *maximum = values[2];
  if (step) *step = values[3];
  return read ? 0 : -1;
}

int32_t CWinInCap::SetMicBoostLevel(int32_t mode) {
  if (!CoreAudioOs()) return MixerSetBoost(mode >= 1);
  BoostParts parts;
  if (FindBoost(&parts) != 0) return -1;
  if (parts.agc && mode > 0) {
    return SUCCEEDED(parts.agc->SetEnabled(TRUE, nullptr)) ? 0 : -1;
  }
  if (!parts.level) return -1;
  float level = 0.0f, minimum = 0.0f, maximum = 0.0f, step = 0.0f;
  if (FAILED(parts.level->GetLevel(0, &level)) ||
      FAILED(parts.level->GetLevelRange(0, &minimum, &maximum, &step))) {
    return -1;
  }
  float target = minimum;
  if (mode == 2 || mode == -2) {
    target = std::fmax(minimum, std::fmin(maximum, level + (mode == 2 ? step : -step)));
    if (std::fabs(target - level) <= kBoostChangeDb) return 0;
    KELD_LOG(kKeldInfo, "[INFO]AGC: boost position set:%f dB\n", static_cast<double>(target));
  } else if (mode == 1) {
    target = BoostOnLevel(minimum, maximum, step, false);
  }
  return SUCCEEDED(parts.level->SetLevel(0, target, nullptr)) ? 0 : -1;
}

int32_t CWinInCap::EnableHardWareAGCWASAPI(bool enable) {
  BoostParts parts;
  const char* yn = enable ? "Y" : "N";
  if (!CoreAudioOs()) return -1;
  if (FindBoost(&parts) != 0 || !parts.agc ||
      FAILED(parts.agc->SetEnabled(enable ? TRUE : FALSE, nullptr))) {
    KELD_LOG(kKeldInfo, "Cannot Enable Hardware AGC %s\n", yn);
    return -1;
  }
  KELD_LOG(kKeldInfo, "Enable Hardware AGC %s\n", yn);
  return 0;
}
