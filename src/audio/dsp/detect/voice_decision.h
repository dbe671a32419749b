// Voice decisions with hangover from frame levels (dBFS): the frame's mean level M (the mean
// of its first-half mean a and second-half mean b) against a threshold built from the floor F
// of frame peaks. Four variants for the capture analysis: basic, long-term (with the speech
// level L and the recent maximum X), music-aware, and pitch-aware. Each returns 1 for voice.
#pragma once

#include <cstdint>

struct VoiceDecisionState {
  int32_t held;      // the held decision, 0 or 1
  int32_t hangover;  // frames of hangover left
};

int32_t VoiceDecision_Basic(int32_t* held, int32_t* hangover, float floor, float a, float b,
                            float mean);

// s: a side flag of the caller (set: the frame may start or keep speech at once).
int32_t VoiceDecision_Long(int32_t* held, int32_t* hangover, float floor, float a, float b,
                           float mean, float speechLevel, float recentMax, float s);

// The music variant's own fields in its owner's record.
struct MusicHoldState {
  int32_t holdCountdownMs;
  int32_t musicSeen;  // output: music was seen with voice
  int32_t holdFlag;   // output: hold the gain
  int32_t frameCount;
  int32_t riseCounter;
  int32_t musicFlag;  // set by the caller when it has a music judgement
};

int32_t VoiceDecision_Music(MusicHoldState* owner, int32_t* held, int32_t* hangover, float floor,
                            float a, float b, float mean, float speechLevel, float recentMax,
                            float s, float music);

int32_t VoiceDecision_Pitch(int32_t* held, int32_t* hangover, float floor, float a, float b,
                            float mean, float speechLevel, float strength);
