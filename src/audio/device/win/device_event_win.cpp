
#include <windows.h>

#include "audio/device/device_event.h"

struct DeviceEvent::State {
  HANDLE handle = nullptr;
};

DeviceEvent::DeviceEvent() : state_(std::make_unique<State>()) {
  state_->handle = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

DeviceEvent::~DeviceEvent() {
  if (state_->handle) CloseHandle(state_->handle);
}

void DeviceEvent::Signal() {
  if (state_->handle) SetEvent(state_->handle);
}

bool DeviceEvent::Wait(uint32_t ms) {
  if (!state_->handle) return false;
  return WaitForSingleObject(state_->handle, ms == kDeviceWaitForever ? INFINITE : ms) ==
         WAIT_OBJECT_0;
}

void* DeviceEvent::NativeHandle() const { return state_->handle; }
