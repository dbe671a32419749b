/*
 * Measures the level of capture frames and gathers speech levels in a histogram. A frame is copied
 * or freed of DC, judged by the voice core, and only if accepted measured again by a second,
 * faster-releasing detector whose levels enter the histogram. The caller stores channels and
 * sampleRate before LevelStats_Init, which sets everything up from them. VoiceDetector_LevelVad
 * also works alone on a core.
 */
#include "audio/dsp/agc/level_stats.h"

#include <algorithm>
#include <cstring>

#include "audio/dsp/detect/voice_decision.h"

namespace {

constexpr float kStartLevelDb = -150.0f;
constexpr float kPeakFloorDb = -140.0f;
constexpr float kStatsReleaseMs = 100.0f;
constexpr float kCoreReleaseMs = 300.0f;
constexpr int32_t kHistogramWindow = 3;
constexpr int32_t kFloorWindow = 100;

void InitDetector(LevelDetector* d, int32_t channels, int32_t rate, float releaseMs) {
  LevelDetector_Init(d, kStartLevelDb, channels, rate, 0.0f, releaseMs);
}

}  // namespace

// Needs m of at least 1, as it divides by m. Both halves are scaled by 2/m, so an odd m skews the
// half means but not the overall mean: three levels of -30 give -20 and -40, and still a mean of
// -30.
void FrameLevels(const float* levels, int32_t m, float* mean1, float* mean2, float* mean,
                 float* peak) {
  float first = 0.0f, second = 0.0f, top = kPeakFloorDb;
  for (int32_t i = 0; i < m / 2; ++i) first += levels[i];
  for (int32_t i = m / 2; i < m; ++i) second += levels[i];
  for (int32_t i = 0; i < m; ++i) top = std::max(top, levels[i]);
  *mean1 = first * 2.0f / static_cast<float>(m);
  *mean2 = second * 2.0f / static_cast<float>(m);
  *mean = (*mean1 + *mean2) / 2.0f;
  *peak = top;
}

int32_t LevelStats_Init(LevelStats* s) {
  s->histogram.sampleRate = s->sampleRate;
  s->histogram.windowLength = kHistogramWindow;
  LevelHistogram_Reset(&s->histogram);
  InitDetector(&s->detector, s->channels, s->sampleRate, kStatsReleaseMs);
  InitDetector(&s->core.detector, s->channels, s->sampleRate, kCoreReleaseMs);
  s->core.held = 1;
  s->core.hangover = 11;
  LevelTracker_Reset(&s->core.floor, 0.0f, kFloorWindow);
  s->core.peak = kPeakFloorDb;
  s->core.mean = kPeakFloorDb;
  s->dc = DcRemover{};
  // Counted per channel: 960 at 48000 Hz, for mono and stereo alike.
  s->frameLength = static_cast<int32_t>(static_cast<float>(s->sampleRate) * 0.02f);
  return s->frameLength;
}

int32_t VoiceDetector_LevelVad(LevelVadCore* core, int32_t channels, const int16_t* x, int32_t n) {
  if (channels != 1 && channels != 2) return 0;
  // n counts the samples of all channels; the cap keeps the frame within the levels array, and an
  // odd last stereo sample is dropped.
  const int32_t m = std::min(n, kCaptureMaxFrameSamples) / channels;
  if (m < 1) return 0;
  float levels[kCaptureMaxFrameSamples];
  core->detector.channels = channels;
  LevelDetector_Process(&core->detector, x, m * channels, levels);
  float mean1, mean2;
  FrameLevels(levels, m, &mean1, &mean2, &core->mean, &core->peak);
  // The floor takes in this frame's peak before the decision reads it.
  LevelTracker_Floor(&core->floor, core->peak);
  return VoiceDecision_Basic(&core->held, &core->hangover, core->floor.value, mean1, mean2,
                             core->mean);
}

void LevelStats_Process(LevelStats* s, const int16_t* x, int32_t n) {
  int16_t measured[kCaptureMaxFrameSamples];
  LevelStats_ProcessInto(s, x, n, measured);
}

// At most kCaptureMaxFrameSamples are written to the output. Without DC removal, measured may be x
// itself. The output is filled even when the channel count then ends the call.
void LevelStats_ProcessInto(LevelStats* s, const int16_t* x, int32_t n, int16_t* measured) {
  n = std::min(n, kCaptureMaxFrameSamples);
  if (s->dcRemoval) {
    DcRemover_Process(&s->dc, x, n, s->channels, measured);
  } else if (measured != x) {
    std::memmove(measured, x, sizeof(int16_t) * n);
  }
  if (s->channels != 1 && s->channels != 2) return;
  const int32_t m = n / s->channels;
  if (m < 1) return;
  const int16_t* frame = measured;
  // A rejected frame returns before the second detector runs, so pauses do not pull its level down
  // and it continues from the last accepted frame.
  if (VoiceDetector_LevelVad(&s->core, s->channels, frame, n) != 1) return;
  float levels[kCaptureMaxFrameSamples];
  LevelDetector_Process(&s->detector, frame, m * s->channels, levels);
  LevelHistogram_Update(&s->histogram, levels, m);
}
