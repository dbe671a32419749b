/*
 * Builds the ordered lists of Windows devices to try, one for capture and one for render. The
 * WASAPI device comes first and is left out when its Create returns null.
 */
#include "audio/device/capture_wrapper.h"
#include "audio/device/render_wrapper.h"
#include "audio/device/win/dsound_capture.h"
#include "audio/device/win/dsound_render.h"
#include "audio/device/win/wasapi_capture.h"
#include "audio/device/win/wasapi_render.h"

// The WASAPI device where the system has one, then DirectSound.
std::vector<std::unique_ptr<CAudCapBase>> CreateCaptureCandidates() {
  std::vector<std::unique_ptr<CAudCapBase>> candidates;
  if (std::unique_ptr<CAudCapBase> wasapi = CWinWasapiCapture::Create()) {
    candidates.push_back(std::move(wasapi));
  }
  // Appended without a condition, so the capture list has at least one entry.
  candidates.push_back(CDSIn::Create());
  return candidates;
}

std::vector<std::unique_ptr<CAudRndBase>> CreateRenderCandidates() {
  std::vector<std::unique_ptr<CAudRndBase>> candidates;
  if (std::unique_ptr<CAudRndBase> wasapi = CWinWasapiRender::Create()) {
    candidates.push_back(std::move(wasapi));
  }
  // With neither device the render list comes back empty.
  if (std::unique_ptr<CAudRndBase> ds = CDSOut::Create()) candidates.push_back(std::move(ds));
  return candidates;
}
