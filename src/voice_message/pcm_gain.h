// The gain curve of voice-message recording and playback. A volume of 0..200 (100 leaves the
// samples untouched) maps to a factor: 0.3 dB a step below 100, 0.12 dB a step above, and
// above 150 the factor is halved and raised by one, so that the top of the range stays
// usable (2.0115 at 151, 2.990536 at 200). Stateless; any thread.
#pragma once

#include <cstdint>
#include <span>

inline constexpr uint32_t kUnityVolume = 100;
inline constexpr uint32_t kMaxVolume = 200;

// The factor that a volume applies (the volume is clamped to 0..200), from a table held to six
// decimal places.
double VolumeFactor(uint32_t volume);

// Multiplies each sample by the volume's factor in place, truncating toward zero and clamping
// to the 16-bit range. At 100 nothing is computed.
void PcmApplyGain(std::span<int16_t> samples, uint32_t volume);
