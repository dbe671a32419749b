#include "audio/device/capture_wrapper.h"
#include "audio/device/render_wrapper.h"
#include "audio/device/win/wasapi_capture.h"
#include "audio/device/win/wasapi_render.h"

// The WASAPI devices where the system has them. DirectSound is not among the candidates of
// this build.
std::vector<std::unique_ptr<CAudCapBase>> CreateCaptureCandidates() {
  std::vector<std::unique_ptr<CAudCapBase>> candidates;
  if (std::unique_ptr<CAudCapBase> wasapi = CWinWasapiCapture::Create()) {
    candidates.push_back(std::move(wasapi));
  }
  return candidates;
}

std::vector<std::unique_ptr<CAudRndBase>> CreateRenderCandidates() {
  std::vector<std::unique_ptr<CAudRndBase>> candidates;
  if (std::unique_ptr<CAudRndBase> wasapi = CWinWasapiRender::Create()) {
    candidates.push_back(std::move(wasapi));
  }
  return candidates;
}
