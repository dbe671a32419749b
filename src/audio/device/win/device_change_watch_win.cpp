#include "audio/device/device_notification.h"
#include "audio/device/win/device_notification_win.h"

struct DeviceChangeWatch::State {
  AVScopePtr<CWin32DeviceNotification> holder;
};

DeviceChangeWatch::DeviceChangeWatch() : state_(std::make_unique<State>()) {}

DeviceChangeWatch::~DeviceChangeWatch() { Stop(); }

int32_t DeviceChangeWatch::Start(IDeviceNotification* receiver) {
  if (!receiver) return -1;
  return CWin32DeviceNotification::Create(&state_->holder, receiver);
}

int32_t DeviceChangeWatch::Stop() { return CWin32DeviceNotification::Destroy(&state_->holder); }

bool DeviceChangeWatch::active() const { return static_cast<bool>(state_->holder); }
