// The capture level controller: a closed loop of a voice compressor and a volume normaliser on
// a mono 8 kHz analysis signal. The normaliser's gain decision sets the gain with which the
// compressor amplifies the next frame before the normaliser analyses it; the controller
// reports the normaliser's voice decision. The pre-processing node uses it to decide voice
// activity. Capture thread only.
#pragma once

#include <cstdint>

#include "audio/dsp/agc/vol_norm.h"
#include "audio/dsp/detect/dc_remover.h"
#include "audio/dsp/dynamics/drc.h"

class CCapAgc {
 public:
  // The state is large; owners allocate the controller once (VyraAlloc and placement new, or
  // new) and call Reset and Init.
  CCapAgc();

  // Resets the normaliser, the gain stage (unity gain, level -150 dB), the frame level
  // (-90 dB), the current gain (1.0) and the DC remover.
  void Reset();
  // -4 for a maximum gain outside 0..40 dB, -5 for an initial gain outside 0..40 dB (nothing
  // changed); else configures the loop for the rate and returns 0.
  int32_t Init(int32_t sampleRate, float maxGainDb, float initialGainDb, float startGainDb,
               float levelOffsetDb);
  // Processes one mono frame into out (which may be in); returns the voice flag (1 voice).
  int32_t Process(const int16_t* in, int32_t n, int16_t* out);

  const VolNormState& normaliser() const { return norm_; }
  float currentGain() const { return currentGain_; }
  float frameLevel() const { return frameLevel_; }

 private:
  VolNormState norm_{};
  DrcState gainStage_{};
  float currentGain_ = 1.0f;
  float frameLevel_ = -90.0f;
  DcRemover dc_{};
  int32_t dcOn_ = 0;
  int32_t frameLength_ = 0;
};
