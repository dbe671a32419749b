// The system's endpoint notifications turned into IDeviceNotification calls: the endpoint's
// data flow and friendly name are added, repeated reports are dropped (the same endpoint made
// usable, or unusable, twice in a row), and one receiver is called. The topology holds one for
// the session layer's receiver; each WASAPI device holds one for itself.
//
// Reference-counted like any COM object: the system holds references while it is registered,
// the holder holds one. Destroy unregisters first and then lets go, so the object lives on
// until the system's last reference goes, and no handler reaches the receiver once Destroy has
// returned. The handlers run on the system's notification thread, one object's handlers under
// its own lock.
#pragma once

#include <windows.h>

#include <mmdeviceapi.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "audio/device/device_notification.h"
#include "platform/object/object.h"
#include "platform/os/lock.h"

class CWin32DeviceNotification final : public IMMNotificationClient {
 public:
  // -1 for a null receiver (the holder is left as it was). An object already held is destroyed
  // first. The result of Start (the object is kept also when it failed).
  static int32_t Create(AVScopePtr<CWin32DeviceNotification>* holder,
                        IDeviceNotification* receiver);
  // -1 for an empty holder; else Stop's result, and the holder is emptied.
  static int32_t Destroy(AVScopePtr<CWin32DeviceNotification>* holder);

  int32_t Start();
  int32_t Stop();

  // IUnknown.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IMMNotificationClient.
  HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR id, DWORD state) override;
  HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR id) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR id) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) override;
  HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR id, const PROPERTYKEY key) override;

 private:
  explicit CWin32DeviceNotification(IDeviceNotification* receiver) : receiver_(receiver) {}
  ~CWin32DeviceNotification();
  // The endpoint's friendly name (and data flow when asked for); false when any step fails.
  bool Resolve(LPCWSTR id, bool withFlow, int32_t* flow, std::wstring* name);

  std::atomic<ULONG> references_{1};
  CKYBLock lock_;
  AVScopePtr<IMMDeviceEnumerator> enumerator_;
  int32_t lastDataFlow_ = 2;  // none yet
  std::wstring lastAddedId_;
  std::wstring lastUnusableId_;
  IDeviceNotification* receiver_;
  // Guards this object's format-change handler only.
  std::atomic<bool> formatBusy_{false};
};
