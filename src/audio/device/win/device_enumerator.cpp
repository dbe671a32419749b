#include "audio/device/win/device_enumerator.h"

#include <dsound.h>

#include <cstring>
#include <type_traits>

#include "audio/device/win/com_util.h"
#include "audio/device/win/core_audio_system.h"
#include "audio/device/win/legacy_mixer.h"
#include "audio/graph/log.h"

namespace {

constexpr UINT kQueryInstanceIdSize = 0x812;  // DRV_QUERYFUNCTIONINSTANCEIDSIZE
constexpr UINT kQueryInstanceId = 0x811;      // DRV_QUERYFUNCTIONINSTANCEID

const char* FlowText(uint32_t dataFlow) { return dataFlow == eRender ? "Playout" : "Recording"; }
const char* WaveText(uint32_t dataFlow) { return dataFlow == eRender ? "WaveOut" : "WaveIn"; }

}  // namespace

std::unique_ptr<CWinDeviceEnumerator> CWinDeviceEnumerator::CreateEnumerator() {
  std::unique_ptr<CWinDeviceEnumerator> e(new (std::nothrow) CWinDeviceEnumerator());
  if (!e) {
    KELD_LOG(kKeldError,
             "[Error] WinDeviceEnumerator -- CreateSpecificAudioLayerObjects Failed.\n");
    return nullptr;
  }
  // Core Audio lists the devices unless the system is a workstation up to Vista without a
  // service pack, or version 5.2.
  const WindowsVersion v = CoreAudioSystem().Version();
  const bool upToVista = v.major < 6 || (v.major == 6 && v.minor == 0 && v.servicePackMajor == 0 &&
                                         v.servicePackMinor == 0);
  if ((v.workstation && upToVista) || (v.major == 5 && v.minor == 2)) {
    e->wave_ = true;
    return e;
  }
  const HRESULT hr = CoreAudioSystem().CreateEnumerator(ComOut(&e->enumerator_));
  if (FAILED(hr)) {
    KELD_LOG(kKeldError, "[ERROR] CWinDeviceEnumeratorCore -- CoCreateInstance Failed, 0x%08lX.\n",
             static_cast<unsigned long>(hr));
    e->enumerator_.reset();
  }
  return e;
}

CWinDeviceEnumerator::~CWinDeviceEnumerator() = default;

uint32_t CWinDeviceEnumerator::Count(uint32_t dataFlow) {
  if (wave_) return WaveCount(dataFlow);
  AVScopePtr<IMMDeviceCollection> list;
  UINT n = 0;
  HRESULT hr = E_POINTER;
  if (enumerator_) {
    hr = enumerator_->EnumAudioEndpoints(static_cast<EDataFlow>(dataFlow), DEVICE_STATE_ACTIVE,
                                         ComOut(&list));
    if (SUCCEEDED(hr)) hr = list ? list->GetCount(&n) : E_POINTER;
  }
  if (FAILED(hr)) {
    KELD_LOG(kKeldError,
             "[Error] WinDeviceEnumeratorCore -- _GetDeviceNum, EnumAudioEndpoints Failed, "
             "DataFlow: %u, Error Code: 0x%08lX.\n",
             dataFlow, static_cast<unsigned long>(hr));
    return 0;
  }
  return n;
}

int32_t CWinDeviceEnumerator::Endpoint(uint32_t dataFlow, int32_t position,
                                       AVScopePtr<IMMDevice>* out) {
  AVScopePtr<IMMDeviceCollection> list;
  if (!enumerator_ || position < 0 ||
      FAILED(enumerator_->EnumAudioEndpoints(static_cast<EDataFlow>(dataFlow), DEVICE_STATE_ACTIVE,
                                             ComOut(&list))) ||
      !list || FAILED(list->Item(static_cast<UINT>(position), ComOut(out))) || !*out) {
    return -1;
  }
  return 0;
}

int32_t CWinDeviceEnumerator::Name(uint32_t dataFlow, int32_t index, char* name, uint32_t nameSize,
                                   char* id, uint32_t idSize) {
  if (!name || !nameSize || !id || !idSize) return -1;
  const uint32_t count = Count(dataFlow);
  if (wave_) {
    // In this layer a device's id is its name.
    std::wstring product;
    std::string utf8;
    if (count == 0 || index >= static_cast<int32_t>(count) ||
        !WaveName(dataFlow, index, &product) || !WideToUtf8(product.c_str(), &utf8)) {
      KELD_LOG(kKeldError,
               "[Error] WinDeviceEnumeratorWave -- Get%sDeviceName, Index is out of range, Index: "
               "%d.\n",
               FlowText(dataFlow), index);
      return -1;
    }
    name[0] = id[0] = '\0';
    CopyDeviceText(utf8, name, nameSize);
    CopyDeviceText(utf8, id, idSize);
    return 0;
  }
  if (index >= static_cast<int32_t>(count)) return -1;
  AVScopePtr<IMMDevice> device;
  AVScopePtr<IPropertyStore> store;
  if (Endpoint(dataFlow, index, &device) != 0 ||
      FAILED(device->OpenPropertyStore(STGM_READ, ComOut(&store))) || !store) {
    return -1;
  }
  PropVariant value;
  std::string utf8;
  if (FAILED(store->GetValue(kKeyFriendlyName, value.get())) || (*value).vt != VT_LPWSTR ||
      !WideToUtf8((*value).pwszVal, &utf8)) {
    KELD_LOG(kKeldError, "[Error] WinDeviceEnumeratorCore -- Convert name Failed.\n");
    name[0] = '\0';
    return 0;
  }
  name[0] = '\0';
  CopyDeviceText(utf8, name, nameSize);
  LPWSTR raw = nullptr;
  std::string idUtf8;
  if (FAILED(device->GetId(&raw)) || !raw) return -1;
  CoTaskPtr<wchar_t> owned(raw);
  if (!WideToUtf8(raw, &idUtf8)) return -1;
  id[0] = '\0';
  CopyDeviceText(idUtf8, id, idSize);
  return 0;
}

int32_t CWinDeviceEnumerator::CurrentPosition(uint32_t dataFlow) {
  Flow& f = Of(dataFlow);
  if (!f.useDefault) return f.index;
  if (wave_) return WaveDefaultIndex(dataFlow);
  AVScopePtr<IMMDevice> device;
  LPWSTR raw = nullptr;
  if (!enumerator_ ||
      FAILED(enumerator_->GetDefaultAudioEndpoint(static_cast<EDataFlow>(dataFlow), eConsole,
                                                  ComOut(&device))) ||
      !device || FAILED(device->GetId(&raw)) || !raw) {
    return -1;
  }
  CoTaskPtr<wchar_t> owned(raw);
  const uint32_t n = Count(dataFlow);
  for (uint32_t i = 0; i < n; ++i) {
    AVScopePtr<IMMDevice> item;
    LPWSTR itemId = nullptr;
    if (Endpoint(dataFlow, static_cast<int32_t>(i), &item) != 0 || FAILED(item->GetId(&itemId)) ||
        !itemId) {
      continue;
    }
    CoTaskPtr<wchar_t> itemOwned(itemId);
    if (std::wcscmp(itemId, raw) == 0) return static_cast<int32_t>(i);
  }
  KELD_LOG(kKeldError,
           "[Error] WinDeviceEnumeratorCore -- GetDefaultDeviceCoreIndex, Find CoreIndex Failed, "
           "DataFlow: %u.\n",
           dataFlow);
  return -1;
}

int32_t CWinDeviceEnumerator::Select(uint32_t dataFlow, int32_t index) {
  Flow& f = Of(dataFlow);
  ScopedLock hold(f.lock);
  if (!wave_ && !enumerator_) {
    // Without its endpoint enumerator the layer has no device to select.
    f.name.clear();
    f.id.clear();
    KELD_LOG(kKeldError, "[Error] WinDeviceEnumeratorCore -- Select%sDevice, Generic Error.\n",
             FlowText(dataFlow));
    return -1;
  }
  const int32_t mapped = MapDeviceListIndex(dataFlow);
  if (mapped >= 0) {
    KELD_LOG(kKeldInfo,
             dataFlow == eRender ? "[Info][Conf] Sel Rnd Device--%d, Actual Device--%d\n"
                                 : "[Info][Conf] Sel Cap Device--%d, Actual Device--%d\n",
             index, mapped);
    index = mapped;
  }
  f.name.clear();
  f.id.clear();
  f.useDefault = index < 0;
  if (index >= 0) f.index = index;
  const int32_t position = CurrentPosition(dataFlow);
  char name[kDeviceTextBytes] = "";
  char id[kDeviceTextBytes] = "";
  if (position < 0 || Name(dataFlow, position, name, sizeof(name), id, sizeof(id)) != 0 ||
      !name[0] || !id[0]) {
    KELD_LOG(kKeldError, "[Error] %s -- Select%sDevice, Failed, Index: %d.\n", LayerText(),
             FlowText(dataFlow), index);
    return -1;
  }
  f.name = name;
  f.id = id;
  return 0;
}

int32_t CWinDeviceEnumerator::CurrentName(uint32_t dataFlow, char* name, uint32_t nameSize,
                                          char* id, uint32_t idSize) {
  Flow& f = Of(dataFlow);
  ScopedLock hold(f.lock);
  if (!CopyDeviceText(f.name, name, nameSize) || !CopyDeviceText(f.id, id, idSize)) {
    KELD_LOG(kKeldError, "[Error] %s -- GetCurrent%sDeviceName, Name or Guid is Unusable.\n",
             LayerText(), FlowText(dataFlow));
    return -1;
  }
  return 0;
}

int32_t CWinDeviceEnumerator::WaveIndex(uint32_t dataFlow, const std::wstring& endpointId,
                                        bool mixer) {
  const UINT count =
      mixer ? mixerGetNumDevs() : (dataFlow == eRender ? waveOutGetNumDevs() : waveInGetNumDevs());
  for (UINT i = 0; i < count; ++i) {
    const auto ask = [&](UINT message, DWORD_PTR a, DWORD_PTR b) -> MMRESULT {
      if (mixer)
        return mixerMessage(reinterpret_cast<HMIXER>(static_cast<uintptr_t>(i)), message, a, b);
      return dataFlow == eRender
                 ? waveOutMessage(reinterpret_cast<HWAVEOUT>(static_cast<uintptr_t>(i)), message, a,
                                  b)
                 : waveInMessage(reinterpret_cast<HWAVEIN>(static_cast<uintptr_t>(i)), message, a,
                                 b);
    };
    ULONG bytes = 0;
    if (ask(kQueryInstanceIdSize, reinterpret_cast<DWORD_PTR>(&bytes), 0) != MMSYSERR_NOERROR ||
        bytes != (endpointId.size() + 1) * sizeof(wchar_t)) {
      continue;
    }
    std::wstring text(endpointId.size() + 1, L'\0');
    if (ask(kQueryInstanceId, reinterpret_cast<DWORD_PTR>(text.data()), bytes) !=
        MMSYSERR_NOERROR) {
      continue;
    }
    text[endpointId.size()] = L'\0';
    if (lstrcmpiW(text.c_str(), endpointId.c_str()) == 0) return static_cast<int32_t>(i);
  }
  if (mixer) {
    KELD_LOG(kKeldError,
             "[Error] WinDeviceEnumeratorCore -- GetDeviceMixerIndex, Find MixerId Failed, "
             "DataFlow: %u.\n",
             dataFlow);
  } else {
    KELD_LOG(kKeldError, "[Error] WinDeviceEnumeratorCore -- GetDevice%sIndex, Find %sId Failed.\n",
             WaveText(dataFlow), WaveText(dataFlow));
  }
  return -1;
}

int32_t CWinDeviceEnumerator::CurrentId(uint32_t dataFlow, uint32_t kind, void* out,
                                        uint32_t* size) {
  Flow& f = Of(dataFlow);
  ScopedLock hold(f.lock);
  if (!size || (!enumerator_ && !wave_)) return -1;
  if (kind != kDeviceIdWave && kind != kDeviceIdCoreAudio && kind != kDeviceIdDirectSound) {
    KELD_LOG(kKeldError,
             "[Error] WinDeviceEnumeratorCore -- _GetCurrentDeviceId, Unknown AudioLayer, "
             "DataFlow: %u.\n",
             dataFlow);
    return -1;
  }
  if (wave_ && kind == kDeviceIdCoreAudio) {
    KELD_LOG(kKeldError,
             "[Error] WinDeviceEnumeratorWave -- _GetCurrentDeviceId, Unknown AudioLayer, "
             "DataFlow: %u.\n",
             dataFlow);
    return -1;
  }
  if (*size == 0 && kind != kDeviceIdCoreAudio) {
    *size = kind == kDeviceIdWave ? 4 : 16;
    return 0;
  }
  if (wave_) {
    const int32_t position = CurrentPosition(dataFlow);
    if (position < 0 || !out) return -1;
    if (kind == kDeviceIdWave) {
      if (*size < 4) return -1;
      std::memcpy(out, &position, 4);
      *size = 4;
      return 0;
    }
    GUID guid{};
    if (*size < 16 || WaveDirectSoundGuid(dataFlow, position, &guid) != 0) return -1;
    std::memcpy(out, &guid, 16);
    *size = 16;
    return 0;
  }
  AVScopePtr<IMMDevice> device;
  LPWSTR raw = nullptr;
  if (Endpoint(dataFlow, CurrentPosition(dataFlow), &device) != 0 || FAILED(device->GetId(&raw)) ||
      !raw) {
    return -1;
  }
  CoTaskPtr<wchar_t> owned(raw);
  const std::wstring id = raw;
  if (kind == kDeviceIdCoreAudio) {
    const uint32_t needed = static_cast<uint32_t>((id.size() + 1) * sizeof(wchar_t));
    if (*size != 0) {
      // Only whole characters and the terminator that fit into the caller's buffer.
      if (!out || *size < needed) {
        KELD_LOG(kKeldError,
                 "[Error] WinDeviceEnumeratorCore -- _GetCurrentDeviceId, something wrong :), "
                 "DataFlow: %u.\n",
                 dataFlow);
        *size = needed;
        return -1;
      }
      std::memcpy(out, id.c_str(), needed);
    }
    *size = needed;
    return 0;
  }
  if (kind == kDeviceIdWave) {
    if (*size < 4 || !out) return -1;
    const int32_t index = WaveIndex(dataFlow, id, false);
    if (index < 0) return -1;
    std::memcpy(out, &index, 4);
    *size = 4;
    return 0;
  }
  if (*size < 16 || !out) return -1;
  AVScopePtr<IPropertyStore> store;
  PropVariant value;
  GUID guid{};
  if (FAILED(device->OpenPropertyStore(STGM_READ, ComOut(&store))) || !store ||
      FAILED(store->GetValue(kKeyEndpointGuid, value.get())) || (*value).vt != VT_LPWSTR ||
      FAILED(CLSIDFromString((*value).pwszVal, &guid))) {
    return -1;
  }
  std::memcpy(out, &guid, 16);
  *size = 16;
  return 0;
}

int32_t CWinDeviceEnumerator::OpenMixer(uint32_t dataFlow, HMIXER* mixer, MIXERCAPSW* caps) {
  if (dataFlow != eRender && dataFlow != eCapture) {
    KELD_LOG(kKeldError, "[Error] WinDeviceEnumerator -- OpenMixer, Unknown DataFlow.\n");
    return -1;
  }
  Flow& f = Of(dataFlow);
  ScopedLock hold(f.lock);
  if (!mixer || !caps) return -1;
  int32_t index = -1;
  if (wave_) {
    UINT id = 0;
    const uint32_t wave = f.useDefault ? 0xFFFFFFFF : static_cast<uint32_t>(f.index);
    if (WaveMixer(dataFlow, wave, &id) != 0) return -1;
    index = static_cast<int32_t>(id);
  } else {
    AVScopePtr<IMMDevice> device;
    LPWSTR raw = nullptr;
    if (Endpoint(dataFlow, CurrentPosition(dataFlow), &device) != 0 ||
        FAILED(device->GetId(&raw)) || !raw) {
      return -1;
    }
    CoTaskPtr<wchar_t> owned(raw);
    index = WaveIndex(dataFlow, raw, true);
  }
  if (index < 0) return -1;
  const MMRESULT a = MixerApi().GetDevCaps(static_cast<UINT_PTR>(index), caps, sizeof(MIXERCAPSW));
  *mixer = nullptr;
  const MMRESULT b = MixerApi().Open(mixer, static_cast<UINT>(index), MIXER_OBJECTF_MIXER);
  if (a != MMSYSERR_NOERROR || b != MMSYSERR_NOERROR) {
    // The caller owns the mixer only when both succeeded.
    if (b == MMSYSERR_NOERROR && *mixer) MixerApi().Close(*mixer);
    *mixer = nullptr;
    if (wave_) {
      KELD_LOG(kKeldError,
               "[Error] WinDeviceEnumeratorWave -- OpenMixer, mixerOpen or mixerGetDevCapsW "
               "Failed, DataFlow: %u, Error Code: 0x%X.\n",
               dataFlow, a | b);
    } else {
      KELD_LOG(kKeldError,
               "[Error] WinDeviceEnumeratorCore -- OpenMixer, mixerOpen or mixerGetDevCapsW "
               "Failed, DataFlow: %u, Error Code: 0x%08X.\n",
               dataFlow, a | b);
    }
    return -1;
  }
  return 0;
}

int32_t CWinDeviceEnumerator::MapDeviceListIndex(uint32_t dataFlow) {
  if (dataFlow != eRender && dataFlow != eCapture) return -1;
  std::vector<std::string> preferred;
  {
    ScopedLock hold(listLock_);
    preferred = preferred_;
  }
  const uint32_t n = Count(dataFlow);
  if (n < 1 || preferred.empty()) return -1;
  for (const std::string& wanted : preferred) {
    for (uint32_t i = 0; i < n; ++i) {
      char name[kDeviceTextBytes] = "";
      char id[kDeviceTextBytes] = "";
      if (Name(dataFlow, static_cast<int32_t>(i), name, sizeof(name), id, sizeof(id)) == 0 &&
          wanted == name) {
        return static_cast<int32_t>(i);
      }
    }
  }
  return -1;
}

int32_t CWinDeviceEnumerator::SetDeviceList(const DeviceListEntry* entries, int32_t count) {
  if (!entries) {
    KELD_LOG(kKeldInfo, "[Info][Conf] pInfo is empty\n");
    return -1;
  }
  ScopedLock hold(listLock_);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t length = entries[i].length;
    // A length outside the name field is cut to it.
    const size_t n = static_cast<size_t>(std::max(0, std::min(length, 511)));
    preferred_.emplace_back(entries[i].name, strnlen(entries[i].name, n));
  }
  return 0;
}

// The wave layer, used before Windows 7.

uint32_t CWinDeviceEnumerator::WaveCount(uint32_t dataFlow) {
  return dataFlow == eRender ? waveOutGetNumDevs() : waveInGetNumDevs();
}

bool CWinDeviceEnumerator::WaveName(uint32_t dataFlow, int32_t index, std::wstring* name) {
  if (index < 0) {
    UINT mixer = 0;
    MIXERCAPSW caps{};
    if (WaveMixer(dataFlow, 0xFFFFFFFF, &mixer) != 0 ||
        mixerGetDevCapsW(mixer, &caps, sizeof(caps)) != MMSYSERR_NOERROR) {
      return false;
    }
    caps.szPname[MAXPNAMELEN - 1] = L'\0';
    *name = caps.szPname;
    return true;
  }
  if (dataFlow == eRender) {
    WAVEOUTCAPSW caps{};
    if (waveOutGetDevCapsW(static_cast<UINT_PTR>(index), &caps, sizeof(caps)) != MMSYSERR_NOERROR) {
      return false;
    }
    caps.szPname[MAXPNAMELEN - 1] = L'\0';
    *name = caps.szPname;
  } else {
    WAVEINCAPSW caps{};
    if (waveInGetDevCapsW(static_cast<UINT_PTR>(index), &caps, sizeof(caps)) != MMSYSERR_NOERROR) {
      return false;
    }
    caps.szPname[MAXPNAMELEN - 1] = L'\0';
    *name = caps.szPname;
  }
  return true;
}

int32_t CWinDeviceEnumerator::WaveMixer(uint32_t dataFlow, uint32_t index, UINT* mixer) {
  if (index == 0xFFFFFFFF) {
    // The wave mapper's mixer, through a short-lived opening of the mapper.
    WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
    MMRESULT r = MMSYSERR_ERROR;
    if (dataFlow == eRender) {
      HWAVEOUT out = nullptr;
      if (waveOutOpen(&out, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR) {
        r = mixerGetID(reinterpret_cast<HMIXEROBJ>(out), mixer, MIXER_OBJECTF_HWAVEOUT);
        waveOutClose(out);
      }
    } else {
      HWAVEIN in = nullptr;
      if (waveInOpen(&in, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR) {
        r = mixerGetID(reinterpret_cast<HMIXEROBJ>(in), mixer, MIXER_OBJECTF_HWAVEIN);
        waveInClose(in);
      }
    }
    return r == MMSYSERR_NOERROR ? 0 : -1;
  }
  if (static_cast<int32_t>(index) < 0) {
    KELD_LOG(kKeldError,
             "[Error] WinDeviceEnumeratorWave -- GetDeviceMixerIndex, Unknown Index, DataFlow: %u, "
             "Index: %d.\n",
             dataFlow, static_cast<int32_t>(index));
    return -1;
  }
  // Asked by the wave device's id: Wine's mixerOpen takes any id as a mixer's.
  const auto wave = reinterpret_cast<HMIXEROBJ>(static_cast<uintptr_t>(index));
  return MixerApi().GetId(wave, mixer,
                          dataFlow == eRender ? MIXER_OBJECTF_WAVEOUT : MIXER_OBJECTF_WAVEIN) ==
                 MMSYSERR_NOERROR
             ? 0
             : -1;
}

int32_t CWinDeviceEnumerator::WaveDefaultIndex(uint32_t dataFlow) {
  std::wstring wanted;
  if (!WaveName(dataFlow, -1, &wanted)) return -1;
  const uint32_t n = WaveCount(dataFlow);
  for (uint32_t i = 0; i < n; ++i) {
    std::wstring product;
    if (WaveName(dataFlow, static_cast<int32_t>(i), &product) && product == wanted) {
      return static_cast<int32_t>(i);
    }
  }
  KELD_LOG(kKeldError,
           "[Error] WinDeviceEnumeratorWave -- GetDefaultDeviceWaveIndex, Find WaveId Failed, "
           "DataFlow: %u.\n",
           dataFlow);
  return -1;
}

namespace {

// DirectSound's private property set that maps a wave device to its DirectSound GUID.
constexpr GUID kDirectSoundPrivate = {
    0x11AB3EC0, 0x25EC, 0x11D1, {0xA4, 0xD8, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
constexpr GUID kDirectSoundDeviceProperties = {
    0x84624F82, 0x25EC, 0x11D1, {0xA4, 0xD8, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
constexpr ULONG kWaveDeviceMapping = 4;
constexpr GUID kIidPropertySet = {
    0x31EFAC30, 0x515C, 0x11D0, {0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93}};

struct WaveMapping {
  LPWSTR deviceName;
  uint32_t dataFlow;  // 0 render, 1 capture
  GUID deviceId;
};

struct ModuleCloser {
  void operator()(HMODULE m) const { FreeLibrary(m); }
};

}  // namespace

int32_t CWinDeviceEnumerator::WaveDirectSoundGuid(uint32_t dataFlow, int32_t index, GUID* guid) {
  // From the system folder, never by a bare name that the search path could resolve elsewhere.
  wchar_t path[MAX_PATH] = L"";
  const UINT folder = GetSystemDirectoryW(path, MAX_PATH);
  if (folder == 0 || folder + 12 >= MAX_PATH) return -1;
  lstrcatW(path, L"\\dsound.dll");
  std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleCloser> module(LoadLibraryW(path));
  if (!module) {
    KELD_LOG(kKeldError, "[Error] WinDeviceEnumeratorWave -- Load dsound.dll Failed.\n");
    return -1;
  }
  using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
  auto get = reinterpret_cast<GetClassObject>(
      reinterpret_cast<void*>(GetProcAddress(module.get(), "DllGetClassObject")));
  if (!get) {
    KELD_LOG(kKeldError, "[Error] WinDeviceEnumeratorWave -- Get DllGetClassObject Failed.\n");
    return -1;
  }
  AVScopePtr<IClassFactory> factory;
  if (FAILED(get(kDirectSoundPrivate, IID_IClassFactory, ComOut(&factory))) || !factory) {
    KELD_LOG(kKeldError, "[Error] WinDeviceEnumeratorWave -- Get IClassFactory Failed.\n");
    return -1;
  }
  // The system's own declaration of the property set: an interface declared only here would
  // have no implementation that the compiler can see, and it may then drop the call.
  AVScopePtr<IKsPropertySet> properties;
  if (FAILED(factory->CreateInstance(nullptr, kIidPropertySet, ComOut(&properties))) ||
      !properties) {
    KELD_LOG(kKeldError,
             "[Error] WinDeviceEnumeratorWave -- CreateInstance IKsPropertySet Failed.\n");
    return -1;
  }
  std::wstring name;
  if (!WaveName(dataFlow, index, &name)) return -1;
  WaveMapping mapping{name.data(), dataFlow == eRender ? 0u : 1u, GUID{}};
  ULONG returned = 0;
  const HRESULT hr = properties->Get(kDirectSoundDeviceProperties, kWaveDeviceMapping, nullptr, 0,
                                     &mapping, sizeof(mapping), &returned);
  properties.reset();
  factory.reset();
  if (FAILED(hr)) return -1;
  *guid = mapping.deviceId;
  return 0;
}
