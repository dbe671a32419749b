#include "audio/device/device_factory.h"

// The native build has no system audio devices: only appended factories (the scripted test
// devices) give nodes.
void RegisterSystemCaptureFactories() {}
void RegisterSystemRenderFactories() {}

// Never given one: the native build makes none.
void DeleteDeviceEnumerator::operator()(CWinDeviceEnumerator*) const {}

DeviceEnumeratorPtr CreateSystemDeviceEnumerator() { return nullptr; }
