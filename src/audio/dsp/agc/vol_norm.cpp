/*
 * Measures one frame, decides a gain step in dB from it, and folds that step into the linear gain
 * kept in the state. Levels, floors, voice and pitch are worked out first, because the step
 * decision reads them all; the gain update then limits how often the gain may move. Evidence for
 * raising or lowering builds up over many frames in counters that survive between calls, so frames
 * must arrive in order and one at a time. The peak-only entry point shares the level detector and
 * the peak floor with the full path.
 */
#include "audio/dsp/agc/vol_norm.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/dsp/agc/pre_filter.h"
#include "audio/dsp/detect/voice_decision.h"

namespace {

constexpr int32_t kFrameMs = 20;
constexpr int32_t kSettledMs = 15000;
constexpr int32_t kStartupHoldMs = 500;
constexpr float kResetLevelDb = -95.0f;
constexpr float kRecentMaxResetDb = -90.0f;
constexpr float kDetectorStartDb = -150.0f;
constexpr float kPeakFloorDb = -140.0f;
constexpr int32_t kMeanFloorWindow = 120;
constexpr int32_t kPeakFloorWindow = 100;
constexpr int32_t kRecentMaxWindow = 210;
constexpr int32_t kVoicedLagMin = 36;
constexpr int32_t kVoicedLagMax = 74;

// At the pitch detector's 8 kHz rate, lags 36 to 74 mean a pitch of about 222 down to 108 Hz.
bool VoicedLag(int32_t lag) { return lag >= kVoicedLagMin && lag <= kVoicedLagMax; }

// Stops at zero, so a timer that is not a multiple of the step still ends exactly at 0, which
// UpdateGain tests for.
int32_t CountDown(int32_t v, int32_t by) { return std::max(v - by, 0); }

float ToDb(float linear) { return 20.0f * std::log10(linear); }
float FromDb(float db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

struct Frame {
  float mean1, mean2, mean, peak;
  int32_t lag;
  float score;
};

// Sizes a raise in dB: the lower the noise floor r, the speech level e and the recent maximum
// lmax, the larger the step. With u = 1.03, r = -62, e = -16, lmax = -20 and recent pitch, an
// early raise is 1.03 * 1.8 * 1.2 * 3 = 6.7 dB.
float RaiseStep(VolNormState* s, float r, float e, float lmax) {
  const float u = s->tuning.raiseStep;
  const bool pitched = s->pitchHoldMs > 0;
  float step;
  if (s->raiseCount < 5) {
    s->raiseCount += 1;
    step = u * (r < -80 ? 3.0f : r < -70 ? 2.3f : r < -60 ? 1.8f : 1.6f);
    if (e < -15) {
      step *= 1.2f;
    } else if (e < -12) {
      step *= 1.1f;
    }
    if (pitched) step *= lmax < -23 ? 4.0f : lmax < -18 ? 3.0f : lmax < -12 ? 2.0f : 1.0f;
    // For the first five raises, speech that is already loud replaces the product above, pitch
    // factor included. The order matters: above -4 both tests hold and the smaller step must win.
    if (e > -7) step = u * 0.5f;
    if (e > -4) step = u * 0.3f;
  } else {
    step = u * (r < -80 ? 2.8f : r < -70 ? 2.3f : r < -60 ? 1.6f : 1.1f);
    if (e < -15) {
      step *= 1.4f;
    } else if (e < -12) {
      step *= 1.2f;
    }
    if (pitched) step *= lmax < -23 ? 5.0f : lmax < -18 ? 4.0f : lmax < -12 ? 3.0f : 1.0f;
  }
  return step;
}

// Returns a cut in dB, or 0 while the evidence is too thin. Loud frames also wear down the raise
// accumulator, so a raise needs fresh evidence afterwards.
float LowerStep(VolNormState* s, float mo, float in, float r, float e, bool loudNoise) {
  const float d = s->tuning.lowerStep;
  s->raiseAccumulator = CountDown(s->raiseAccumulator, 20);
  if (mo <= -2.7f && in <= -2.7f && !loudNoise) {
    s->lowerCounter = CountDown(s->lowerCounter, 10);
    return 0.0f;
  }
  s->lowerCounter += 20;
  // With a threshold of 80, the fifth loud frame in a row (5 * 20 = 100) triggers a cut. Calmer
  // frames take back only 10, so loud bursts with short gaps still add up.
  if (s->lowerCounter <= s->tuning.lowerThreshold) return 0.0f;
  s->lowerCounter = 0;
  const bool loud = mo > -0.4f || in > -0.4f;
  float step;
  if (r > -35) {
    step = -d;
  } else if (r > -40) {
    step = loud ? -0.8f * d : -0.7f * d;
  } else {
    step = loud ? -0.7f * d : -0.6f * d;
  }
  if (e < -7) step = -0.3f * d;
  // An input far over full scale sets a minimum cut whatever the speech level: with d = 1.15, e =
  // -10 and in = 6, -0.345 becomes -1.7 dB.
  if (in > 5.5f) step = std::min(step, -1.7f);
  if (in > 7) step = std::min(step, -3.2f);
  // Early in the run the cut follows the time since the start.
  const int32_t ms = s->msCounter;
  // These stages replace the step computed above instead of adding to it.
  if (ms < 3000) {
    step = mo > -0.5f || in > -0.5f ? -3.1f * d : -1.8f * d;
    if (in > 8) step = -4.0f;
  } else if (ms < 4500) {
    step = loud ? -2.5f * d : -1.5f * d;
    if (in > 7) step = -3.0f;
  } else if (ms < kSettledMs) {
    step = -1.3f * d;
    if (in > 6) step = -2.0f;
  }
  return step;
}

// Turns a frame into a wanted step: first a gate for frames near the floor, then the raise path,
// else the lower path. A return of 0 means no change.
float DecideStep(VolNormState* s, const Frame& f, const VolNormParams* params) {
  const float gdb = ToDb(s->g);
  const float mo = std::min(f.mean, 0.0f);
  const float e = std::min(s->speechLevel, -0.0001f);
  const float fm = s->meanFloor.value;
  const float in = s->g > 1.0f ? params->inputLevel : f.mean;
  float r = params->referenceLevel <= 0.0f ? params->referenceLevel : s->peakFloor.value;
  // Read before the tracker takes in this frame, so the tests below compare with the maximum of
  // earlier frames.
  const float lmax = s->recentMax.value;
  const float upper = s->tuning.upperLevel;

  s->startupHoldMs = CountDown(s->startupHoldMs, kFrameMs);
  // For the first 24 decisions the floor counts as at most -40 dB, which keeps loudNoise false
  // while the floor tracker settles.
  if (s->startupHoldMs > 0) r = std::min(r, -40.0f);
  // Noise blocks raises, while loudNoise counts towards a cut. The limit tightens with gain: a
  // floor of -41.5 dB passes at 6 dB of gain but is noise at 12 dB.
  const bool noise = gdb < 9 ? r >= -40 : (gdb <= 15 ? r >= -42 : r >= -43);
  const bool loudNoise = gdb > 6 && r > -33;
  const float t1 = r < -55 || s->msCounter < kSettledMs ? -95.0f : -38.0f;
  // Frames near the floor leave the counters and the recent maximum alone, so pauses do not pull
  // the maximum down. With a mean floor of -60, a level of -51 stops here.
  if (((mo <= fm + 9.8f && mo < upper) || mo < t1) && !loudNoise && in < upper) return 0.0f;

  const bool quiet = f.peak < e - 18 && gdb > 7;
  if ((gdb < 7 ? f.score > 1.35f : f.score > 1.5f) && !quiet) {
    // ProcessFrame counts this down before the next decision, so 900 covers 45 frames including
    // this one.
    s->speechHoldMs = gdb < 4 ? 1900 : 900;
  }
  if (s->pitchHoldMs > 80 && e < -18) s->speechHoldMs = 1000;
  LevelTracker_Peak(&s->recentMax, mo);

  if (((mo <= fm + 25 && mo < -5) || mo < -26) && in < upper && !noise) {
    if (s->speechHoldMs > 0) {
      s->raiseAccumulator += 20;
      if (lmax < s->tuning.raiseCeiling) s->raiseAccumulator += 40;
      if (lmax < -12) s->raiseAccumulator += 20;
      if (lmax < -18) s->raiseAccumulator += 20;
      if (VoicedLag(f.lag)) s->raiseAccumulator += 80;
    }
    // A frame adds between 20 and 180 during the speech hold. At 180 the third frame passes 500
    // (540); at 20 it takes 26 frames.
    if (s->raiseAccumulator <= s->tuning.raiseThreshold) return 0.0f;
    s->raiseAccumulator = 0;
    if (lmax >= -2) return 0.0f;
    return RaiseStep(s, r, e, lmax);
  }
  return LowerStep(s, mo, in, r, e, loudNoise);
}

// Applies the step if the time since the last change allows it. A cut may come before the hold has
// run out, a raise must wait for zero: once settled, a cut is possible after 41 frames and a raise
// after 150, or sooner with pitch.
void UpdateGain(VolNormState* s, float step, float in, VolNormParams* params, GainResult* result) {
  // Reports the decided step, even when the hold below keeps the gain where it is.
  params->gainStep = step;
  const float c = s->g * FromDb(step);
  const bool settled = s->msCounter >= kSettledMs;
  const int32_t hold = settled ? 3000 : 600;
  int32_t release = settled ? 800 : 300;
  if (in > 10) {
    release = settled ? 360 : 220;
  } else if (in > 7) {
    release = settled ? 560 : 340;
  }
  s->updateHoldMs = CountDown(s->updateHoldMs, kFrameMs);
  // The first decision ignores the step and loads the configured start gain. std::clamp needs
  // firstGain to be no greater than maxGain.
  if (s->firstDecisionDone == 0) {
    const float lo = ToDb(s->gain.firstGain), hi = ToDb(s->gain.maxGain);
    s->config.initialGainDb = std::clamp(s->config.initialGainDb, lo, hi);
    s->config.levelOffsetDb = std::clamp(s->config.levelOffsetDb, lo, hi);
    s->g = FromDb(s->config.initialGainDb);
    s->firstDecisionDone = 1;
  } else if (c < s->g) {
    if (s->updateHoldMs < hold - release) {
      s->g = c;
      s->updateHoldMs = hold;
    }
  } else if (c > s->g) {
    // Recent pitch makes the hold run at double speed. A voiced frame leaves pitchHoldMs at 180,
    // so this covers that frame and the next three.
    if (s->pitchHoldMs > 100) s->updateHoldMs = CountDown(s->updateHoldMs, kFrameMs);
    if (s->updateHoldMs == 0) {
      s->g = c;
      s->updateHoldMs = hold;
    }
  }
  GainLimit_Apply(&s->gain, result, 0.0f, &s->g);
}

}  // namespace

void VolNorm_ResetState(VolNormState* s) {
  s->detector.level = kDetectorStartDb;
  // Floors start at 0 dB so that the first quieter frame replaces them at once; the recent maximum
  // starts low for the opposite reason.
  LevelTracker_Reset(&s->meanFloor, 0.0f, kMeanFloorWindow);
  LevelTracker_Reset(&s->peakFloor, 0.0f, kPeakFloorWindow);
  LevelTracker_Reset(&s->recentMax, kRecentMaxResetDb, kRecentMaxWindow);
  s->vadHeld = 1;
  s->vadHangover = 11;
  s->meanLevel = kResetLevelDb;
  s->peakLevel = kResetLevelDb;
  s->speechLevel = kLevelEstimateEmpty;
  s->msCounter = 0;
  s->startupHoldMs = kStartupHoldMs;
  s->raiseAccumulator = 0;
  s->lowerCounter = 0;
  s->updateHoldMs = 0;
  s->raiseCount = 0;
  s->firstDecisionDone = 0;
  s->g = 1.0f;
  s->speechHoldMs = 0;
  s->pitchHoldMs = 0;
  s->lastLag = 0;
  PitchPath_Reset(&s->pitchPath);
  // On a freshly zeroed record the rate is still 0, and the statistics wait for
  // VolNorm_InitInternal.
  if (s->stats.sampleRate > 0) LevelStats_Init(&s->stats);
}

void VolNorm_ApplyTuning(VolNormState* s) {
  const bool high = s->config.sampleRate >= 32000;
  s->tuning.upperLevel = -4.2f;
  s->tuning.raiseCeiling = -9.0f;
  s->tuning.raiseStep = high ? 0.53f : 1.03f;
  s->tuning.lowerStep = high ? 0.45f : 1.15f;
  s->tuning.raiseThreshold = 500.0f;
  s->tuning.lowerThreshold = 80;
  s->tuning.releaseMs = 300.0f;
  s->detector.releaseMs = s->tuning.releaseMs;
}

int32_t VolNorm_InitInternal(VolNormState* s) {
  const int32_t rate = s->config.sampleRate;
  PitchPath_Init(&s->pitchPath, rate);

  s->detector.channels = s->config.channels;
  s->detector.sampleRate = rate;
  s->stats.channels = s->config.channels;
  s->stats.sampleRate = rate;
  VoicingTracker& t = s->pitchTrack;
  t.lookBack = 1;
  t.lookAhead = 1;
  t.window = 1;
  t.minConsecutive = 2;
  t.maxRiseFromPrevious = t.maxFallFromPrevious = t.maxRiseToNext = t.maxFallToNext = 20;

  const float* limits = s->config.deviceLimits;
  GainCurve_Preset(&s->gain, s->config.mode, limits[0], limits[1], limits[2], limits[3],
                   s->config.maxGainDb, s->config.startGainDb);
  s->gain.highRate = rate >= 32000 ? 1 : 0;
  // Must come before LevelDetector_Init, since it stores the detector's release time.
  VolNorm_ApplyTuning(s);
  LevelDetector_Init(&s->detector);

  if (const PreFilterTable* table = PreFilterTableForRate(rate)) {
    Filter_Init(&s->preFilter, table->numerator, table->denominator, kFilterSections);
  }
  // Filter_Init sets the channel count to 1, so the real count is written after it.
  s->preFilter.channels = s->config.channels;
  s->stats.dcRemoval = 0;
  return LevelStats_Init(&s->stats);
}

void VolNorm_ProcessFrame(VolNormState* s, const int16_t* in, int32_t n, int16_t* out,
                          VolNormParams* params, GainResult* result) {
  // Counts skipped frames too; 15000 is reached after 750 calls.
  if (s->msCounter < kSettledMs) s->msCounter += kFrameMs;
  const int32_t channels = s->config.channels;
  // Channel counts other than 1 and 2 give 0, and the call then ends with out, params and result
  // untouched.
  const int32_t m = channels == 2 ? n / 2 : (channels == 1 ? n : 0);
  if (m == 0) return;
  if (n > kCaptureMaxFrameSamples) {
    // Longer than any frame the engine makes: passed on unanalysed.
    if (out != in) std::memmove(out, in, sizeof(int16_t) * n);
    return;
  }

  float levels[kCaptureMaxFrameSamples];
  LevelDetector_Process(&s->detector, in, m * channels, levels);
  Frame f{};
  FrameLevels(levels, m, &f.mean1, &f.mean2, &f.mean, &f.peak);
  s->meanLevel = f.mean;
  s->peakLevel = f.peak;
  LevelTracker_Floor(&s->meanFloor, f.mean);
  LevelTracker_Floor(&s->peakFloor, f.peak);
  result->voice = VoiceDecision_Basic(&s->vadHeld, &s->vadHangover, s->peakFloor.value, f.mean1,
                                      f.mean2, f.mean) == 1
                      ? 1
                      : 0;

  int16_t filtered[kCaptureMaxFrameSamples];
  Filter_Process(&s->preFilter, in, m * channels, filtered);
  LevelStats_Process(&s->stats, in, m * channels);
  s->speechLevel = LevelHistogram_Estimate(&s->stats.histogram);
  if (channels == 2) {
    // Keeps the second channel for the pitch path. Packing in place works because the read index
    // 2i + 1 stays ahead of the write index i.
    for (int32_t i = 0; i < m; ++i) filtered[i] = filtered[2 * i + 1];
  }
  f.lag = PitchPath_Process(&s->pitchPath, filtered, m);
  s->lastLag = f.lag;
  if (VoicedLag(f.lag)) s->pitchHoldMs = 200;
  s->pitchHoldMs = CountDown(s->pitchHoldMs, kFrameMs);
  f.score = VoicingTracker_UpdateWeighted(&s->pitchTrack, f.lag, s->pitchPath.pitch.strength);
  s->speechHoldMs = CountDown(s->speechHoldMs, kFrameMs);

  if (s->config.mode == kGainModeDigital) {
    const float inputLevel = s->g > 1.0f ? params->inputLevel : f.mean;
    // The step and the input level are both taken with the old gain, before UpdateGain changes it.
    UpdateGain(s, DecideStep(s, f, params), inputLevel, params, result);
  } else {
    params->gainStep = 0.0f;
    result->gainWord = 0;
  }
  if (out != in) std::memmove(out, in, sizeof(int16_t) * n);
}

// Advances the same detector and floor as VolNorm_ProcessFrame, so running both on one frame would
// count it twice. Input beyond the buffer size is left out of the peak.
void VolNorm_MeasurePeak(VolNormState* s, const int16_t* x, int32_t n) {
  const int32_t channels = s->detector.channels == 2 ? 2 : 1;
  const int32_t m = std::min(n, kCaptureMaxFrameSamples) / channels;
  if (m < 1) return;
  float levels[kCaptureMaxFrameSamples];
  LevelDetector_Process(&s->detector, x, m * channels, levels);
  float peak = kPeakFloorDb;
  for (int32_t i = 0; i < m; ++i) peak = std::max(peak, levels[i]);
  LevelTracker_Floor(&s->peakFloor, peak);
}
