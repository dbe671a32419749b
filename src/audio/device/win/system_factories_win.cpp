#include "audio/device/device_factory.h"

// Filled in with the WASAPI and DirectSound devices.
void RegisterSystemCaptureFactories() {}
void RegisterSystemRenderFactories() {}
