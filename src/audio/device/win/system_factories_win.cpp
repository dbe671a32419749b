#include "audio/device/device_factory.h"
#include "audio/device/win/wasapi_render.h"

namespace {

std::unique_ptr<CAudRndBase> CreateWasapiRender() { return CWinWasapiRender::Create(); }

}  // namespace

void RegisterSystemCaptureFactories() {}

void RegisterSystemRenderFactories() { AppendRenderDeviceFactory(&CreateWasapiRender); }
