#include "audio/device/win/core_audio_base.h"

#include <ks.h>
#include <ksmedia.h>

#include <cstring>

#include "audio/device/win/core_audio_system.h"
#include "audio/device/win/device_topology.h"
#include "audio/graph/log.h"
#include "audio/monitor/engine_stat.h"

namespace {

constexpr uint32_t kDeviceTextChars = 512;

const char* LayerName(uint32_t dataFlow) {
  return dataFlow == eCapture ? "CoreAudioIn" : "CoreAudioOut";
}

}  // namespace

CWindwosCoreAudioBase::CWindwosCoreAudioBase(const char* role, uint32_t dataFlow)
    : role_(role), dataFlow_(dataFlow) {
  creationResult_ = CoreAudioSystem().CreateEnumerator(ComOut(&enumerator_));
  if (FAILED(creationResult_)) enumerator_.reset();
}

int32_t CWindwosCoreAudioBase::GetDefaultMMDevice(uint32_t dataFlow, AVScopePtr<IMMDevice>* out) {
  if (!enumerator_) {
    KELD_LOG(kKeldError, "[Error][WindwosCoreAudio][%s]: CoCreateInstance Failed, %lX.\n", role_,
             static_cast<unsigned long>(creationResult_));
    return -1;
  }
  const HRESULT hr =
      enumerator_->GetDefaultAudioEndpoint(static_cast<EDataFlow>(dataFlow), eConsole, ComOut(out));
  if (FAILED(hr) || !*out) {
    KELD_LOG(kKeldError, "[Error][WindwosCoreAudio][%s]: GetDefaultAudioEndpoint Failed, %lX.\n",
             role_, static_cast<unsigned long>(hr));
    return -1;
  }
  return 0;
}

int32_t CWindwosCoreAudioBase::GetMMDevice(uint32_t dataFlow, int32_t index,
                                           AVScopePtr<IMMDevice>* out) {
  if (index < 0) return GetDefaultMMDevice(dataFlow, out);
  if (!enumerator_) {
    KELD_LOG(kKeldError, "[Error][WindwosCoreAudio]: CoCreateInstance Failed, %lX.\n",
             static_cast<unsigned long>(creationResult_));
    return -1;
  }
  AVScopePtr<IMMDeviceCollection> list;
  if (FAILED(enumerator_->EnumAudioEndpoints(static_cast<EDataFlow>(dataFlow), DEVICE_STATE_ACTIVE,
                                             ComOut(&list))) ||
      !list) {
    KELD_LOG(kKeldError,
             "[Error] WinDeviceEnumeratorCore -- GetMMDevice, EnumAudioEndpoints Failed. .\n");
    return -1;
  }
  if (FAILED(list->Item(static_cast<UINT>(index), ComOut(out))) || !*out) {
    KELD_LOG(kKeldError, "[Error] WinDeviceEnumeratorCore -- GetMMDevice, Item Failed.\n");
    return -1;
  }
  return 0;
}

int32_t CWindwosCoreAudioBase::GetDeviceCount(uint32_t dataFlow, uint32_t* count) {
  if (!count || !enumerator_) return -1;
  AVScopePtr<IMMDeviceCollection> list;
  UINT n = 0;
  if (FAILED(enumerator_->EnumAudioEndpoints(static_cast<EDataFlow>(dataFlow), DEVICE_STATE_ACTIVE,
                                             ComOut(&list))) ||
      !list || FAILED(list->GetCount(&n))) {
    return -1;
  }
  *count = n;
  return 0;
}

int32_t CWindwosCoreAudioBase::GetDeviceName(uint32_t dataFlow, int32_t index, char* name,
                                             uint32_t nameSize, char* id, uint32_t idSize) {
  if (!name || nameSize == 0 || !enumerator_) return -1;
  uint32_t count = 0;
  if (GetDeviceCount(dataFlow, &count) != 0 || count == 0 ||
      (index >= 0 && static_cast<uint32_t>(index) >= count)) {
    return -1;
  }
  AVScopePtr<IMMDevice> device;
  if (GetMMDevice(dataFlow, index, &device) != 0) {
    KELD_LOG(kKeldError, "[Error] WinDeviceEnumeratorCore -- _GetDeviceName, GetMMDevice Failed\n");
    return -1;
  }
  AVScopePtr<IPropertyStore> store;
  if (FAILED(device->OpenPropertyStore(STGM_READ, ComOut(&store))) || !store) return -1;
  PropVariant value;
  const HRESULT read = store->GetValue(kKeyFriendlyName, value.get());
  if (FAILED(read)) return read;
  name[0] = '\0';
  std::string utf8;
  if ((*value).vt != VT_LPWSTR || !WideToUtf8((*value).pwszVal, &utf8)) {
    KELD_LOG(kKeldError, "[ERROR] %s -- Convert Device's name To UTF8-Encode Failed !!!!\n",
             LayerName(dataFlow));
  } else {
    CopyDeviceText(utf8, name, nameSize);
  }
  name[nameSize - 1] = '\0';
  if (id && idSize > 0) {
    LPWSTR raw = nullptr;
    if (SUCCEEDED(device->GetId(&raw)) && raw) {
      CoTaskPtr<wchar_t> owned(raw);
      id[0] = '\0';
      std::string idUtf8;
      if (!WideToUtf8(raw, &idUtf8)) {
        KELD_LOG(kKeldError, "[ERROR] %s -- Convert Device's ID To UTF8-Encode Failed !!!!\n",
                 LayerName(dataFlow));
      } else {
        CopyDeviceText(idUtf8, id, idSize);
      }
      id[idSize - 1] = '\0';
    }
  }
  return 0;
}

int32_t CWindwosCoreAudioBase::EnumDeviceIds(uint32_t dataFlow, std::vector<std::wstring>* ids) {
  if (!ids) return -1;
  ids->clear();
  AVScopePtr<IMMDeviceEnumerator> enumerator;
  AVScopePtr<IMMDeviceCollection> list;
  UINT n = 0;
  if (FAILED(CoreAudioSystem().CreateEnumerator(ComOut(&enumerator))) || !enumerator ||
      FAILED(enumerator->EnumAudioEndpoints(static_cast<EDataFlow>(dataFlow), DEVICE_STATE_ACTIVE,
                                            ComOut(&list))) ||
      !list || FAILED(list->GetCount(&n))) {
    return -1;
  }
  for (UINT i = 0; i < n; ++i) {
    AVScopePtr<IMMDevice> device;
    LPWSTR raw = nullptr;
    if (FAILED(list->Item(i, ComOut(&device))) || !device || FAILED(device->GetId(&raw)) || !raw) {
      ids->clear();
      return -1;
    }
    CoTaskPtr<wchar_t> owned(raw);
    ids->emplace_back(raw);
  }
  return 0;
}

int32_t CWindwosCoreAudioBase::FindDeviceIndexById(uint32_t dataFlow, const std::wstring& id) {
  std::vector<std::wstring> ids;
  if (EnumDeviceIds(dataFlow, &ids) != 0) return -1;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] == id) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t CWindwosCoreAudioBase::GetSelectedMMDevice(uint32_t dataFlow, AVScopePtr<IMMDevice>* out) {
  if (!out || *out) return -1;
  if (!enumerator_) {
    KELD_LOG(kKeldError, "[Error][WindwosCoreAudio][%s]: CoCreateInstance Failed, %lX.\n", role_,
             static_cast<unsigned long>(creationResult_));
    return -1;
  }
  if (useDefault_) {
    const HRESULT hr = enumerator_->GetDefaultAudioEndpoint(static_cast<EDataFlow>(dataFlow),
                                                            eConsole, ComOut(out));
    return SUCCEEDED(hr) && *out ? 0 : -1;
  }
  std::wstring id;
  if (!Utf8ToWide(id_.c_str(), &id) || id.empty() || id.size() > kDeviceTextChars) return -1;
  return SUCCEEDED(enumerator_->GetDevice(id.c_str(), ComOut(out))) && *out ? 0 : -1;
}

int32_t CWindwosCoreAudioBase::GetSelectedDeviceId(uint32_t dataFlow, std::wstring* id) {
  AVScopePtr<IMMDevice> device;
  LPWSTR raw = nullptr;
  if (!id || GetSelectedMMDevice(dataFlow, &device) != 0 || FAILED(device->GetId(&raw)) || !raw) {
    return -1;
  }
  CoTaskPtr<wchar_t> owned(raw);
  *id = raw;
  return 0;
}

int32_t CWindwosCoreAudioBase::SelectDevice(uint32_t dataFlow, int32_t index) {
  int32_t selected = index;
  if (index >= 0) {
    // A refused index keeps the selection as it was, the default choice included.
    uint32_t count = 0;
    if (!enumerator_ || GetDeviceCount(dataFlow, &count) != 0 ||
        static_cast<uint32_t>(index) >= count) {
      return -1;
    }
    useDefault_ = false;
  } else {
    // The default is asked for: it stays chosen even when it is absent now, so that the next
    // open asks the system for it again.
    useDefault_ = true;
    AVScopePtr<IMMDevice> device;
    LPWSTR raw = nullptr;
    if (GetSelectedMMDevice(dataFlow, &device) != 0 || FAILED(device->GetId(&raw)) || !raw) {
      return -1;
    }
    CoTaskPtr<wchar_t> owned(raw);
    selected = FindDeviceIndexById(dataFlow, raw);
    if (selected < 0) return -1;
  }
  selectedIndex_ = selected;
  char name[kDeviceTextBytes] = "";
  char id[kDeviceTextBytes] = "";
  GetDeviceName(dataFlow, selectedIndex_, name, sizeof(name), id, sizeof(id));
  name_ = name;
  id_ = id;
  KELD_LOG(kKeldInfo,
           "[Info][Select %s Device] UseDefault = %s,External Choose Index = %d,real internal "
           "Device index = %d\n \t\t DeviceName = %s , DeviceId = %s\n",
           role_, useDefault_ ? "true" : "false", index, selectedIndex_, name, id);
  return 0;
}

int32_t CWindwosCoreAudioBase::IsSupportMonoOrStereoWhenDeviceIsMultiChannel(IMMDevice* device,
                                                                             WAVEFORMATEX* format) {
  AVScopePtr<IAudioClient> client;
  if (!device || !format ||
      FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr,
                              ComOut(&client))) ||
      !client) {
    return 0;
  }
  const WAVEFORMATEX kept = *format;
  const uint32_t readChannels = format->nChannels;
  format->wFormatTag = WAVE_FORMAT_PCM;
  format->wBitsPerSample = 16;
  format->cbSize = 0;
  const DWORD rates[] = {kept.nSamplesPerSec, 48000, 44100, 16000, 8000};
  for (const DWORD rate : rates) {
    for (const WORD channels : {WORD{2}, WORD{1}}) {
      format->nSamplesPerSec = rate;
      format->nChannels = channels;
      format->nBlockAlign = static_cast<WORD>(16 * channels / 8);
      format->nAvgBytesPerSec = format->nBlockAlign * rate;
      KELD_LOG(kKeldInfo, "check format: #channels=%u, samples/sec=%lu, bits/sample=%u \n",
               channels, static_cast<unsigned long>(rate), 16u);
      WAVEFORMATEX* closest = nullptr;
      const HRESULT hr = client->IsFormatSupported(AUDCLNT_SHAREMODE_SHARED, format, &closest);
      // The closest match is the system's memory: freed on every path.
      CoTaskPtr<WAVEFORMATEX> closestOwned(closest);
      if (hr == S_OK) {
        KELD_LOG(kKeldInfo, "Support Channel %u,curCh = %u\n", channels, readChannels);
        return 1;
      }
      if (closest) {
        KELD_LOG(kKeldInfo, "closest mix format: #channels=%u, samples/sec=%lu, bits/sample=%u\n",
                 closest->nChannels, static_cast<unsigned long>(closest->nSamplesPerSec),
                 closest->wBitsPerSample);
      } else {
        KELD_LOG(kKeldInfo, "pWfxClosestMatch is NULL\n");
      }
    }
  }
  *format = kept;
  return 0;
}

int32_t CWindwosCoreAudioBase::LoadFormat(IMMDevice* device, CoTaskPtr<WAVEFORMATEX>* out) {
  if (!out) return -1;
  out->reset();
  if (!device) {
    KELD_LOG(kKeldError, "[Error][WindwosCoreAudio][%s]: Invalid MMDevice.\n", role_);
    return -1;
  }
  AVScopePtr<IPropertyStore> store;
  if (FAILED(device->OpenPropertyStore(STGM_READ, ComOut(&store))) || !store) {
    KELD_LOG(kKeldError, "[Error][WindwosCoreAudio][%s]: OpenPropertyStore Failed.\n", role_);
    return -1;
  }
  PropVariant value;
  const HRESULT read = store->GetValue(kKeyDeviceFormat, value.get());
  const BLOB& blob = (*value).blob;
  // The blob must hold at least the format record, and the extension it announces.
  const bool sized =
      SUCCEEDED(read) && (*value).vt == VT_BLOB && blob.pBlobData &&
      blob.cbSize >= sizeof(WAVEFORMATEX) &&
      blob.cbSize >=
          sizeof(WAVEFORMATEX) + reinterpret_cast<const WAVEFORMATEX*>(blob.pBlobData)->cbSize;
  CoTaskPtr<WAVEFORMATEX> format;
  if (sized) {
    format.reset(static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(blob.cbSize)));
    if (format) std::memcpy(format.get(), blob.pBlobData, blob.cbSize);
  }
  if (!format) {
    KELD_LOG(kKeldError,
             "[Error][WindwosCoreAudio][%s]: Unable to get mix format on audio client.\n", role_);
    return -1;
  }
  WAVEFORMATEX* f = format.get();
  KELD_LOG(
      kKeldInfo,
      "[WindwosCoreAudio]: Getted mix format: #channels=%u, samples/sec=%lu, bits/sample=%u \n",
      f->nChannels, static_cast<unsigned long>(f->nSamplesPerSec), f->wBitsPerSample);
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) {
    (dataFlow_ == eCapture ? stat->facts.captureChannels : stat->facts.renderChannels) =
        f->nChannels;
  }
  if (dataFlow_ == eCapture) IsSupportMonoOrStereoWhenDeviceIsMultiChannel(device, f);
  const auto recompute = [f] {
    f->wBitsPerSample = 16;
    f->nBlockAlign = static_cast<WORD>(f->wBitsPerSample * f->nChannels / 8);
    f->nAvgBytesPerSec = f->nBlockAlign * f->nSamplesPerSec;
  };
  bool accepted = false;
  if (f->wFormatTag == WAVE_FORMAT_PCM) {
    accepted = f->wBitsPerSample == 16;
    if (!accepted)
      KELD_LOG(kKeldError, "[Error][WindwosCoreAudio][%s]: Not int-16-bits PCM.\n", role_);
  } else if (f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    f->wFormatTag = WAVE_FORMAT_PCM;
    recompute();
    accepted = true;
  } else if (f->wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
             f->cbSize >= sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) {
    auto* x = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(f);
    x->Samples.wValidBitsPerSample = 16;
    recompute();
    if (IsEqualGUID(x->SubFormat, kSubFormatFloat)) {
      x->SubFormat = kSubFormatPcm;
      accepted = true;
    } else if (IsEqualGUID(x->SubFormat, kSubFormatPcm)) {
      accepted = true;
    } else {
      KELD_LOG(kKeldError, "[Error][WindwosCoreAudio][%s]: Unknown Subtype.\n", role_);
    }
  } else {
    KELD_LOG(kKeldError, "[Error][WindwosCoreAudio][%s]: Unknown wFormatTag.\n", role_);
  }
  if (!accepted) {
    KELD_LOG(kKeldError, "[Error][WindwosCoreAudio][%s]: Set Format to be int-16-bits Failed.\n",
             role_);
    return -1;
  }
  *out = std::move(format);
  return 0;
}

int32_t CWindwosCoreAudioBase::GetEndpointVolume(uint32_t dataFlow,
                                                 AVScopePtr<IAudioEndpointVolume>* out) {
  if (!out || *out) return -1;
  AVScopePtr<IMMDevice> device;
  if (GetSelectedMMDevice(dataFlow, &device) != 0) return -1;
  return SUCCEEDED(device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_INPROC_SERVER, nullptr,
                                    ComOut(out))) &&
                 *out
             ? 0
             : -1;
}

int32_t CWindwosCoreAudioBase::GetRenderSimpleAudioVolume(AVScopePtr<ISimpleAudioVolume>* out) {
  if (!out) return -1;
  AVScopePtr<IMMDevice> device;
  AVScopePtr<IAudioSessionManager> manager;
  if (GetSelectedMMDevice(eRender, &device) != 0 ||
      FAILED(device->Activate(__uuidof(IAudioSessionManager), CLSCTX_INPROC_SERVER, nullptr,
                              ComOut(&manager))) ||
      !manager) {
    return -1;
  }
  return SUCCEEDED(manager->GetSimpleAudioVolume(nullptr, 0, ComOut(out))) && *out ? 0 : -1;
}
