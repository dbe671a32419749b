#include "audio/device/device_factory.h"
#include "audio/device/win/wasapi_capture.h"
#include "audio/device/win/wasapi_render.h"

namespace {

std::unique_ptr<CAudCapBase> CreateWasapiCapture() { return CWinWasapiCapture::Create(); }
std::unique_ptr<CAudRndBase> CreateWasapiRender() { return CWinWasapiRender::Create(); }

}  // namespace

void RegisterSystemCaptureFactories() { AppendCaptureDeviceFactory(&CreateWasapiCapture); }

void RegisterSystemRenderFactories() { AppendRenderDeviceFactory(&CreateWasapiRender); }
