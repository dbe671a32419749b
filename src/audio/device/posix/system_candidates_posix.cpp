#include "audio/device/capture_wrapper.h"
#include "audio/device/render_wrapper.h"

std::vector<std::unique_ptr<CAudCapBase>> CreateCaptureCandidates() { return {}; }
std::vector<std::unique_ptr<CAudRndBase>> CreateRenderCandidates() { return {}; }
