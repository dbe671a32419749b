#include "audio/device/win/device_notification_win.h"

#include "audio/device/win/com_util.h"
#include "audio/device/win/core_audio_system.h"

int32_t CWin32DeviceNotification::Create(AVScopePtr<CWin32DeviceNotification>* holder,
                                         IDeviceNotification* receiver) {
  if (!holder || !receiver) return -1;
  if (*holder) Destroy(holder);
  auto* object = new (std::nothrow) CWin32DeviceNotification(receiver);
  if (!object) return -1;
  *holder = AVScopePtr<CWin32DeviceNotification>::Adopt(object);
  return object->Start();
}

int32_t CWin32DeviceNotification::Destroy(AVScopePtr<CWin32DeviceNotification>* holder) {
  if (!holder || !*holder) return -1;
  const int32_t result = (*holder)->Stop();
  holder->reset();
  return result;
}

CWin32DeviceNotification::~CWin32DeviceNotification() = default;

int32_t CWin32DeviceNotification::Start() {
  AVScopePtr<IMMDeviceEnumerator> enumerator;
  {
    ScopedLock hold(lock_);
    if (!receiver_) return -1;
    enumerator_.reset();
  }
  const HRESULT created = CoreAudioSystem().CreateEnumerator(ComOut(&enumerator));
  if (FAILED(created) || !enumerator) return FAILED(created) ? created : -1;
  {
    ScopedLock hold(lock_);
    enumerator_ = enumerator;
  }
  return enumerator->RegisterEndpointNotificationCallback(this);
}

int32_t CWin32DeviceNotification::Stop() {
  AVScopePtr<IMMDeviceEnumerator> enumerator;
  {
    ScopedLock hold(lock_);
    enumerator = enumerator_;
  }
  if (!enumerator) return -1;
  // Unregistered before anything is released: a handler that the system starts from here on
  // finds no receiver.
  const HRESULT result = enumerator->UnregisterEndpointNotificationCallback(this);
  ScopedLock hold(lock_);
  receiver_ = nullptr;
  enumerator_.reset();
  return result;
}

HRESULT CWin32DeviceNotification::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IMMNotificationClient))) {
    *out = static_cast<IMMNotificationClient*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG CWin32DeviceNotification::AddRef() { return references_.fetch_add(1) + 1; }

ULONG CWin32DeviceNotification::Release() {
  const ULONG left = references_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

bool CWin32DeviceNotification::Resolve(LPCWSTR id, bool withFlow, int32_t* flow,
                                       std::wstring* name) {
  if (!id || !enumerator_) return false;
  AVScopePtr<IMMDevice> device;
  AVScopePtr<IPropertyStore> store;
  if (FAILED(enumerator_->GetDevice(id, ComOut(&device))) || !device ||
      FAILED(device->OpenPropertyStore(STGM_READ, ComOut(&store))) || !store) {
    return false;
  }
  if (withFlow) {
    AVScopePtr<IMMEndpoint> endpoint;
    EDataFlow dataFlow = eAll;
    if (FAILED(device->QueryInterface(__uuidof(IMMEndpoint), ComOut(&endpoint))) || !endpoint ||
        FAILED(endpoint->GetDataFlow(&dataFlow)) || dataFlow >= eAll) {
      return false;
    }
    *flow = dataFlow;
    if (lastDataFlow_ == 2) lastDataFlow_ = dataFlow;
  }
  PropVariant value;
  if (FAILED(store->GetValue(kKeyFriendlyName, value.get())) || (*value).vt != VT_LPWSTR ||
      !(*value).pwszVal) {
    return false;
  }
  *name = (*value).pwszVal;
  return true;
}

HRESULT CWin32DeviceNotification::OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) {
  if (role != eConsole) return S_OK;
  ScopedLock hold(lock_);
  if (!receiver_) return -1;
  std::wstring name;
  if (!Resolve(id, false, nullptr, &name)) return -1;
  receiver_->OnDefaultDeviceChanged(flow, name.c_str(), id);
  return S_OK;
}

HRESULT CWin32DeviceNotification::OnDeviceStateChanged(LPCWSTR id, DWORD state) {
  ScopedLock hold(lock_);
  if (!receiver_) return -1;
  int32_t flow = 2;
  std::wstring name;
  if (!Resolve(id, true, &flow, &name)) return -1;
  const bool remembered = flow == lastDataFlow_;
  if (state != DEVICE_STATE_ACTIVE) {
    if (remembered && lastUnusableId_ == id) return S_OK;
    if (lastAddedId_ == id) lastAddedId_.clear();
    lastUnusableId_ = id;
    receiver_->OnCurrentDeviceUnuseable(flow, name.c_str(), id);
  } else {
    if (remembered && lastAddedId_ == id) return S_OK;
    if (lastUnusableId_ == id) lastUnusableId_.clear();
    lastAddedId_ = id;
    receiver_->OnNewDeviceAdded(flow, name.c_str(), id);
  }
  return S_OK;
}

HRESULT CWin32DeviceNotification::OnPropertyValueChanged(LPCWSTR id, const PROPERTYKEY key) {
  if (!IsEqualGUID(key.fmtid, kKeyDeviceFormat.fmtid) || key.pid != kKeyDeviceFormat.pid) {
    return S_OK;
  }
  if (formatBusy_.exchange(true)) return -1;
  HRESULT result = -1;
  {
    ScopedLock hold(lock_);
    int32_t flow = 2;
    std::wstring name;
    if (receiver_ && Resolve(id, true, &flow, &name)) {
      receiver_->OnPropertyValueChanged(
          flow, name.c_str(), id,
          flow == kDataFlowCapture ? kFormatChangedCapture : kFormatChangedRender);
      result = S_OK;
    }
  }
  formatBusy_.store(false);
  return result;
}
