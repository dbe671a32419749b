#include "audio/device/device_notification.h"

// The native build has no system endpoints: the registration is only remembered.
struct DeviceChangeWatch::State {
  IDeviceNotification* receiver = nullptr;
};

DeviceChangeWatch::DeviceChangeWatch() : state_(std::make_unique<State>()) {}

DeviceChangeWatch::~DeviceChangeWatch() = default;

int32_t DeviceChangeWatch::Start(IDeviceNotification* receiver) {
  if (!receiver) return -1;
  state_->receiver = receiver;
  return 0;
}

int32_t DeviceChangeWatch::Stop() {
  if (!state_->receiver) return -1;
  state_->receiver = nullptr;
  return 0;
}

bool DeviceChangeWatch::active() const { return state_->receiver != nullptr; }
