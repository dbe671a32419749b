// Stepping a gain ramp over one frame: a fade-out falls toward the ramp's low gain, a fade-in
// rises toward its high gain, one step a call. Used by the data observer for its callbacks'
// fades and by the accompaniment players for their stop fades. Not thread-safe: the owner of
// the ramp serialises the calls.
#pragma once

#include <cstdint>

#include "audio/dsp/dynamics/gain_ramp.h"

// Steps the ramp down once and scales the n samples by the new gain (truncating toward zero);
// `callCount` counts the calls, and every 50th is logged. Returns the gain applied.
float AudioFadeOut_Process(DuckerRamp* ramp, uint32_t* callCount, int16_t* samples, int32_t n);
// The same, stepping up.
float AudioFadeIn_Process(DuckerRamp* ramp, uint32_t* callCount, int16_t* samples, int32_t n);
