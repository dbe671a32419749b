// Detects clipped capture: runs of samples held near the frame's peaks.
#pragma once

#include <cstdint>

// 0 none (also for frames whose peak stays below 9000), 1 possible clipping (a run longer than
// 1.36 ms), 2 clipping (a run longer than 2.18 ms). Stereo channels are judged each on its own.
int32_t Clip_Detect(const int16_t* frame, int32_t n, int32_t channels, int32_t sampleRate);
