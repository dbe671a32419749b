#include "audio/dsp/agc/voice_detector.h"

#include <algorithm>
#include <cstring>

#include "audio/dsp/detect/voice_decision.h"

namespace {

constexpr float kSilentDb = -140.0f;
constexpr float kRecentFloorDb = -100.0f;
constexpr float kReleaseMs = 300.0f;
constexpr float kSideFlag = 5.0f;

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
  d->stats = LevelStats{};
  d->silentFrames = 0;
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
  LevelStats_Init(&d->stats);
  d->kind = kVoiceDetectorKind;
  return 0;
}

int32_t VoiceDetector_Process(VoiceDetector* d, const int16_t* x, int32_t n,
                              VoiceDetectorResult* result) {
  if (n > kVoiceDetectorMaxSamples || !x || !result) return -1;
  if (AllZero(x, n)) {
    ++d->silentFrames;
    d->held = 0;
    result->peakDb = kSilentDb;
    result->voice = 0;
    return 0;
  }
  const int32_t m = n / (d->channels == 2 ? 2 : 1);
  if (d->kind != kVoiceDetectorKind || m < 1) {
    result->voice = 0;
    return 0;
  }
  // The statistics remove the DC; the decision measures the same DC-free frame.
  int16_t clean[kVoiceDetectorMaxSamples];
  LevelStats_ProcessInto(&d->stats, x, n, clean);
  const float e = LevelHistogram_Estimate(&d->stats.histogram);
  float levels[kVoiceDetectorMaxSamples];
  LevelDetector_Process(&d->detector, clean, m * d->channels, levels);
  float mean1, mean2;
  FrameLevels(levels, m, &mean1, &mean2, &d->mean, &d->peak);
  result->peakDb = d->peak;
  result->meanDb = d->mean;
  LevelTracker_Floor100(&d->floor, d->peak);
  float recent = kRecentFloorDb;
  for (float v : d->previousMeans) recent = std::max(recent, v);
  d->previousMeans[0] = d->previousMeans[1];
  d->previousMeans[1] = d->previousMeans[2];
  d->previousMeans[2] = d->mean;
  const int32_t voice = VoiceDecision_Long(&d->held, &d->hangover, d->floor.value, mean1, mean2,
                                           d->mean, e, recent, kSideFlag);
  result->voice = voice == 1 ? 1 : 0;
  return result->voice;
}
