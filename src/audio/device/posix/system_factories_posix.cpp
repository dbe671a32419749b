#include "audio/device/device_factory.h"

// The native build has no system audio devices: only appended factories (the scripted test
// devices) give nodes.
void RegisterSystemCaptureFactories() {}
void RegisterSystemRenderFactories() {}
