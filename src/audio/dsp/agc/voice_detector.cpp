/*
 * Judges capture frames as voice or not. VoiceDetector_Init comes first, then
 * VoiceDetector_SetFormat, which also puts the kind back to the default, so VoiceDetector_SetKind
 * has to follow it. VoiceDetector_Process removes DC, updates the speech statistics, measures
 * levels and the floor, and passes them to the decision of the chosen kind. The kinds share the
 * held and hangover state, which carries over from frame to frame.
 */
#include "audio/dsp/agc/voice_detector.h"

#include <algorithm>
#include <cstring>

#include "audio/dsp/agc/pre_filter.h"

namespace {

constexpr float kSilentDb = -140.0f;
constexpr float kRecentFloorDb = -100.0f;
constexpr float kReleaseMs = 300.0f;
constexpr float kSideFlag = 5.0f;
// Kind 4 starts speech at once on a voiced frame whose pitch is this strong.
constexpr float kFilteredPitchStrength = 1.4f;

bool AllZero(const int16_t* x, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (x[i] != 0) return false;
  }
  return true;
}

}  // namespace

void VoiceDetector_Init(VoiceDetector* d) {
  d->held = 0;
  d->hangover = 0;
  LevelTracker_Reset(&d->floor, 0.0f, 100);
  d->peak = kSilentDb;
  d->mean = kSilentDb;
  for (float& m : d->previousMeans) m = kSilentDb;
  // This also wipes the stored rate, channels and DC setting of the statistics, so the format must
  // be set again after each VoiceDetector_Init.
  d->stats = LevelStats{};
  d->silentFrames = 0;
  PitchPath_Reset(&d->pitchPath);
  VoicingTracker_Init(&d->voicing, 1, 1, kVoicingMaxWindow, 2, 20, 20, 20, 20);
  Filter_Reset(&d->speechBand);
  d->music = MusicHoldState{};
}

int32_t VoiceDetector_SetFormat(VoiceDetector* d, int32_t rate, int32_t channels) {
  if (rate != 48000 && rate != 44100 && rate != 16000 && rate != 8000) return -1;
  if (channels < 1 || channels > 2) return -2;
  d->channels = channels;
  d->sampleRate = rate;
  LevelDetector_Init(&d->detector, -150.0f, channels, rate, 0.0f, kReleaseMs);
  d->stats.channels = channels;
  d->stats.sampleRate = rate;
  d->stats.dcRemoval = 1;
  // Reads the channels and rate stored just above, so it cannot move before them.
  LevelStats_Init(&d->stats);
  PitchPath_Init(&d->pitchPath, rate);
  // Each rate accepted above has a table, so the speech-band filter is set up for all of them,
  // whatever kind is used later.
  if (const PreFilterTable* table = PreFilterTableForRate(rate)) {
    Filter_Init(&d->speechBand, table->numerator, table->denominator, kFilterSections);
  }
  d->speechBand.channels = channels;
  d->kind = kVoiceDetectorKind;
  return 0;
}

int32_t VoiceDetector_SetKind(VoiceDetector* d, int32_t kind) {
  // Kind 2 has no case of its own in VoiceDetector_Process and is served by the default branch.
  if (kind < 0 || kind > 6 || kind == 5) return -1;
  d->kind = kind;
  return 0;
}

namespace {

// The pitch lag of the frame's first channel on the 8 kHz path, and how steadily it persists.
int32_t TrackPitch(VoiceDetector* d, const int16_t* x, int32_t m, float* voicedRate) {
  int16_t channel[kVoiceDetectorMaxSamples];
  for (int32_t i = 0; i < m; ++i) channel[i] = x[i * d->channels];
  // The strength that goes with the lag stays in pitchPath.pitch, where the caller reads it.
  // Frames shorter than 20 ms give lag 0 while samples gather, and the voicing tracker takes in
  // those zeros too.
  const int32_t lag = PitchPath_Process(&d->pitchPath, channel, m);
  *voicedRate = VoicingTracker_Update(&d->voicing, lag);
  return lag;
}

}  // namespace

int32_t VoiceDetector_Process(VoiceDetector* d, const int16_t* x, int32_t n,
                              VoiceDetectorResult* result) {
  if (n > kVoiceDetectorMaxSamples || !x || !result) return -1;
  // Digital silence bypasses the measuring, so the floor, the previous means and the statistics
  // stay as they were and do not sink to -140 dB. It ends held speech but leaves the hangover
  // count, and writes only peakDb and voice in the result. An n of 0 also lands here.
  if (AllZero(x, n)) {
    ++d->silentFrames;
    d->held = 0;
    result->peakDb = kSilentDb;
    result->voice = 0;
    return 0;
  }
  const int32_t m = n / (d->channels == 2 ? 2 : 1);
  // Cleared for every kind, since only kind 6 sets them.
  result->musicSeen = result->holdGain = 0;
  if (m < 1) {
    result->voice = 0;
    return 0;
  }
  // The statistics remove the DC; the decision measures the same DC-free frame.
  int16_t clean[kVoiceDetectorMaxSamples];
  LevelStats_ProcessInto(&d->stats, x, n, clean);
  // The estimate already includes this frame if the statistics accepted it; their voice core is
  // separate from the decision made below.
  const float e = LevelHistogram_Estimate(&d->stats.histogram);
  float levels[kVoiceDetectorMaxSamples];
  LevelDetector_Process(&d->detector, clean, m * d->channels, levels);
  float mean1, mean2;
  FrameLevels(levels, m, &mean1, &mean2, &d->mean, &d->peak);
  result->peakDb = d->peak;
  result->meanDb = d->mean;
  LevelTracker_Floor100(&d->floor, d->peak);
  // The loudest of the three earlier means, read before the history shifts so that this frame is
  // not compared with itself. With means of -50, -40 and -60 and a new one of -30, recent is -40
  // and the history becomes -40, -60, -30. Just after VoiceDetector_Init it is -100.
  float recent = kRecentFloorDb;
  for (float v : d->previousMeans) recent = std::max(recent, v);
  d->previousMeans[0] = d->previousMeans[1];
  d->previousMeans[1] = d->previousMeans[2];
  d->previousMeans[2] = d->mean;
  int32_t voice = 0;
  float voicedRate = 0.0f;
  switch (d->kind) {
    case 0:
    case 1:
      voice = VoiceDecision_Basic(&d->held, &d->hangover, d->floor.value, mean1, mean2, d->mean);
      break;
    case 3:
      // Called for the pitch strength it leaves behind; voicedRate is not used by this kind.
      TrackPitch(d, clean, m, &voicedRate);
      voice = VoiceDecision_Pitch(&d->held, &d->hangover, d->floor.value, mean1, mean2, d->mean, e,
                                  d->pitchPath.pitch.strength);
      break;
    case 4: {
      int16_t band[kVoiceDetectorMaxSamples];
      Filter_Process(&d->speechBand, clean, m * d->channels, band);
      // Only the pitch search hears the filtered band; the levels given to the decision are still
      // those of the full DC-free frame.
      TrackPitch(d, band, m, &voicedRate);
      const bool steady =
          voicedRate != 0.0f && d->pitchPath.pitch.strength > kFilteredPitchStrength;
      voice = VoiceDecision_Long(&d->held, &d->hangover, d->floor.value, mean1, mean2, d->mean, e,
                                 recent, steady ? kSideFlag : 0.0f);
      break;
    }
    case 6:
      // The caller stores musicProbability in the detector before the call.
      voice = VoiceDecision_Music(&d->music, &d->held, &d->hangover, d->floor.value, mean1, mean2,
                                  d->mean, e, recent, kSideFlag, d->musicProbability);
      result->musicSeen = d->music.musicSeen;
      result->holdGain = d->music.holdFlag;
      break;
    default:
      voice = VoiceDecision_Long(&d->held, &d->hangover, d->floor.value, mean1, mean2, d->mean, e,
                                 recent, kSideFlag);
      break;
  }
  // Any decision value other than 1 is reported as not voice.
  result->voice = voice == 1 ? 1 : 0;
  return result->voice;
}
