/*
 * On this platform system device changes cannot be watched: nothing is observable, none are
 * registered, and raising one answers false.
 */
#include "audio/engine/system_device_changes.h"

namespace engine_test {

struct SystemDeviceChanges::State {};

SystemDeviceChanges::SystemDeviceChanges() = default;
SystemDeviceChanges::~SystemDeviceChanges() = default;
bool SystemDeviceChanges::Observable() const { return false; }
size_t SystemDeviceChanges::Registered() const { return 0; }
bool SystemDeviceChanges::RaiseDefaultRenderChanged() { return false; }

}  // namespace engine_test
