#include <chrono>
#include <condition_variable>
#include <mutex>

#include "audio/device/device_event.h"

struct DeviceEvent::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool signalled = false;
};

DeviceEvent::DeviceEvent() : state_(std::make_unique<State>()) {}
DeviceEvent::~DeviceEvent() = default;

void DeviceEvent::Signal() {
  {
    std::lock_guard<std::mutex> hold(state_->mutex);
    state_->signalled = true;
  }
  state_->changed.notify_one();
}

bool DeviceEvent::Wait(uint32_t ms) {
  std::unique_lock<std::mutex> hold(state_->mutex);
  const auto ready = [this] { return state_->signalled; };
  if (ms == kDeviceWaitForever) {
    state_->changed.wait(hold, ready);
  } else if (!state_->changed.wait_for(hold, std::chrono::milliseconds(ms), ready)) {
    return false;
  }
  state_->signalled = false;
  return true;
}

void* DeviceEvent::NativeHandle() const { return nullptr; }
