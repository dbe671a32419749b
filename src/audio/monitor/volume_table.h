// The one volume scale of the data observer and the players: 201 linear factors for the
// indexes 0 to 200. Index 0 is silence, 1 to 100 climb from -29.7 dB to 0 dB in 0.3 dB steps,
// 100 to 200 from 0 dB to +12 dB in 0.12 dB steps.
#pragma once

#include <cstdint>

inline constexpr int32_t kVolumeIndexMax = 200;
inline constexpr int32_t kVolumeIndexUnity = 100;

// The factor of an index, which is clamped to 0 to 200 first.
float VolumeOfIndex(int32_t index);
// The first index whose factor is at least the volume (0 for 0 or less, 200 when none).
int32_t IndexOfVolume(float volume);
// The largest volume a callback can have (+12 dB).
float MaxCallbackVolume();
