#include <algorithm>
#include <mutex>
#include <vector>

#include "audio/device/device_notification.h"
#include "audio/device/posix/endpoint_events.h"

namespace {

// The receivers of the active registrations; the lock is held through a delivery.
struct Registrations {
  std::mutex mutex;
  std::vector<IDeviceNotification*> receivers;
};
Registrations& TheRegistrations() {
  static Registrations* registrations = new Registrations;  // used until the process ends
  return *registrations;
}

void Forget(IDeviceNotification* receiver) {
  Registrations& r = TheRegistrations();
  std::lock_guard<std::mutex> hold(r.mutex);
  const auto at = std::find(r.receivers.begin(), r.receivers.end(), receiver);
  if (at != r.receivers.end()) r.receivers.erase(at);
}

}  // namespace

// The native build has no system endpoints: a registration hears only the events that
// DeliverEndpointEvent hands it.
struct DeviceChangeWatch::State {
  IDeviceNotification* receiver = nullptr;
};

DeviceChangeWatch::DeviceChangeWatch() : state_(std::make_unique<State>()) {}

DeviceChangeWatch::~DeviceChangeWatch() { Stop(); }

int32_t DeviceChangeWatch::Start(IDeviceNotification* receiver) {
  if (!receiver) return -1;
  Stop();
  state_->receiver = receiver;
  Registrations& r = TheRegistrations();
  std::lock_guard<std::mutex> hold(r.mutex);
  r.receivers.push_back(receiver);
  return 0;
}

int32_t DeviceChangeWatch::Stop() {
  if (!state_->receiver) return -1;
  Forget(state_->receiver);
  state_->receiver = nullptr;
  return 0;
}

bool DeviceChangeWatch::active() const { return state_->receiver != nullptr; }

void DeliverEndpointEvent(EndpointEvent event, int32_t dataFlow, const wchar_t* name,
                          const wchar_t* id) {
  Registrations& r = TheRegistrations();
  std::lock_guard<std::mutex> hold(r.mutex);
  for (IDeviceNotification* receiver : r.receivers) {
    switch (event) {
      case EndpointEvent::kUnusable:
        receiver->OnCurrentDeviceUnuseable(dataFlow, name, id);
        break;
      case EndpointEvent::kAdded:
        receiver->OnNewDeviceAdded(dataFlow, name, id);
        break;
      case EndpointEvent::kDefaultChanged:
        receiver->OnDefaultDeviceChanged(dataFlow, name, id);
        break;
    }
  }
}
