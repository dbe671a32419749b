/*
 * Appends the Windows device creators to the factory lists, WASAPI ahead of DirectSound on both
 * sides, and makes the system's device enumerator. Small functions with one common signature per
 * side wrap the Create calls, so that their addresses can be registered.
 */
#include "audio/device/device_factory.h"
#include "audio/device/win/device_enumerator.h"
#include "audio/device/win/dsound_capture.h"
#include "audio/device/win/dsound_render.h"
#include "audio/device/win/wasapi_capture.h"
#include "audio/device/win/wasapi_render.h"

namespace {

std::unique_ptr<CAudCapBase> CreateWasapiCapture() { return CWinWasapiCapture::Create(); }
std::unique_ptr<CAudCapBase> CreateDsCapture() { return CDSIn::Create(); }
std::unique_ptr<CAudRndBase> CreateWasapiRender() { return CWinWasapiRender::Create(); }
std::unique_ptr<CAudRndBase> CreateDsRender() { return CDSOut::Create(); }

}  // namespace

void RegisterSystemCaptureFactories() {
  AppendCaptureDeviceFactory(&CreateWasapiCapture);
  AppendCaptureDeviceFactory(&CreateDsCapture);
}

void RegisterSystemRenderFactories() {
  AppendRenderDeviceFactory(&CreateWasapiRender);
  AppendRenderDeviceFactory(&CreateDsRender);
}

// The delete stands here because it needs the enumerator's complete type.
void DeleteDeviceEnumerator::operator()(CWinDeviceEnumerator* enumerator) const {
  delete enumerator;
}

DeviceEnumeratorPtr CreateSystemDeviceEnumerator() {
  return DeviceEnumeratorPtr(CWinDeviceEnumerator::CreateEnumerator().release());
}
