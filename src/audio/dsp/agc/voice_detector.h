// The voice detector of the pre-processing node's scene-8 path: level-based voice decisions
// with a long hangover that also weigh the speech level of recent voiced frames. Its kind
// chooses the decision: 0 and 1 the basic one; 2 (what VoiceDetector_SetFormat sets, and all
// the node uses) the long one; 3 the pitch-aware one, from the pitch strength of an 8 kHz copy;
// 4 the long one, started at once by steady pitch in the speech-band-filtered frame; 6 the
// music-aware one, from the caller's music probability. Capture thread only.
#pragma once

#include <cstdint>

#include "audio/dsp/agc/level_stats.h"
#include "audio/dsp/agc/pitch_path.h"
#include "audio/dsp/detect/filter.h"
#include "audio/dsp/detect/voice_decision.h"
#include "audio/dsp/detect/voicing_tracker.h"

constexpr int32_t kVoiceDetectorMaxSamples = 1920;
constexpr int32_t kVoiceDetectorKind = 2;

struct VoiceDetectorResult {
  float peakDb;   // the frame's peak level (-140 for an all-zero frame)
  float meanDb;   // the frame's mean level
  int32_t voice;  // the decision: 1 voice, 0 not
  // Kind 6 only: music was heard with the voice; the gain should hold.
  int32_t musicSeen;
  int32_t holdGain;
};

struct VoiceDetector {
  LevelDetector detector;  // release 300 ms
  int32_t held;
  int32_t hangover;
  LevelTracker floor;  // 100-frame window, lower bound -67 dB
  float peak;
  float mean;
  float previousMeans[3];  // the overall means of the three previous frames
  int32_t channels;
  int32_t sampleRate;
  int32_t kind;
  LevelStats stats;  // with DC removal
  uint32_t silentFrames;
  // Kinds 3 and 4: the 8 kHz pitch path and how steadily its lag persists; kind 4 filters the
  // frame to the speech band first.
  PitchPath pitchPath;
  VoicingTracker voicing;
  Filter speechBand;
  // Kind 6: the caller's music probability (0..1) and the music hold.
  float musicProbability;
  MusicHoldState music;
};

// Clears the decision state, the statistics and the counters.
void VoiceDetector_Init(VoiceDetector* detector);
// -1 for a rate other than 48000, 44100, 16000 or 8000; -2 for channels outside 1..2; else sets
// up the detector and the statistics for the format and returns 0.
int32_t VoiceDetector_SetFormat(VoiceDetector* detector, int32_t sampleRate, int32_t channels);
// Chooses the decision (see above): 0 for a kind it knows, -1 otherwise (nothing changed).
int32_t VoiceDetector_SetKind(VoiceDetector* detector, int32_t kind);
// Judges one frame (at most 1920 samples; -1 beyond, with nothing changed). Returns 1 for
// voice and 0 otherwise; only a result of 1 is voice.
int32_t VoiceDetector_Process(VoiceDetector* detector, const int16_t* samples, int32_t n,
                              VoiceDetectorResult* result);
