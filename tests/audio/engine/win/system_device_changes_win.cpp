/*
 * Keeps a fake Core Audio system with one render endpoint and uses its enumerator's client list
 * both to count receivers and to call them directly.
 */
#include "audio/engine/system_device_changes.h"

#include "audio/device/win/fake_core_audio.h"

namespace engine_test {

struct SystemDeviceChanges::State {
  fake::System system;
};

SystemDeviceChanges::SystemDeviceChanges() : state_(std::make_unique<State>()) {
  state_->system.enumerator->Add(L"{render-1}", eRender, L"Speakers");
}

// Defaulted here, where State is complete; the header only declares it, and unique_ptr cannot
// delete an incomplete type.
SystemDeviceChanges::~SystemDeviceChanges() = default;

bool SystemDeviceChanges::Observable() const { return true; }

size_t SystemDeviceChanges::Registered() const { return state_->system.enumerator->clients.size(); }

bool SystemDeviceChanges::RaiseDefaultRenderChanged() {
  auto& clients = state_->system.enumerator->clients;
  if (clients.empty()) return false;
  for (IMMNotificationClient* client : clients) {
    client->OnDefaultDeviceChanged(eRender, eConsole, L"{render-1}");
  }
  return true;
}

}  // namespace engine_test
