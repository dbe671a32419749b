// Removes the DC offset of captured frames: a running mean per channel, updated once per frame
// (0.85 old + 0.15 the frame's mean) and subtracted from every sample.
#pragma once

#include <cstdint>

struct DcRemover {
  float mean[2];  // per channel
};

// Mono or interleaved stereo; out may be in. Other channel counts copy the frame.
void DcRemover_Process(DcRemover* state, const int16_t* in, int32_t n, int32_t channels,
                       int16_t* out);
