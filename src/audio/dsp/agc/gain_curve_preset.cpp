/*
 * Turns a mode word and a measured level into gain settings. GainCurve_Preset fills the preset
 * record first, because the flags it stores steer GainBoost_Factor and GainLimit_Apply, which test
 * them bit by bit. The range controller is set separately: GainKnees_Configure takes the flags as
 * an argument, works out a GainKnees record and loads it into the controller without touching the
 * preset.
 */
#include "audio/dsp/agc/gain_curve_preset.h"

#include <algorithm>
#include <cmath>

#include "audio/dsp/dynamics/drc.h"

namespace {

constexpr float kGainWordScale = 65535.0f;
constexpr float kMaxGainDb = 36.0f;
constexpr float kMinFirstGainDb = -20.0f;

float FromDb(float db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

// The words are sums of the kPresetFlag bits: 88 is 0x58, which holds the attenuate and fixed-knee
// flags, while 72 is 0x48, the same without attenuation. 15 holds level boost, level knees and
// fixed knees together, so the order in which other functions test the flags matters.
uint16_t FlagsFor(int32_t mode, float p0, float p3) {
  switch (mode) {
    case -30:
      return p3 > 0 ? 15 : (p0 > -0.5f ? 88 : 72);
    case -20:
      return p3 > 0 ? 15 : (p0 > -0.5f ? 89 : 8);
    case kGainModeDigital:
      return kPresetFlagDigitalGain;
    case -1:
      return 48;
    case 10:
      return p3 > 0 ? 15 : (p0 > -0.5f ? 13 : 8);
    default:
      // With no flags GainBoost_Factor returns 1, GainLimit_Apply changes nothing and
      // GainKnees_Configure returns 0.
      return 0;
  }
}

void LoadIntoController(DrcState* s, const GainKnees& k) {
  const int32_t points = std::clamp(k.pointCount, 1, 4);
  // The limits are the fourth point, so they reach the controller only with a pointCount of 4; a
  // count of 1 loads the first pair alone.
  const float pairs[4][2] = {
      {k.k[1], k.k[2]}, {k.k[3], k.k[4]}, {k.k[5], k.k[6]}, {k.limit[0], k.limit[1]}};
  for (int32_t i = 0; i < points; ++i) s->knee[i] = {pairs[i][0], pairs[i][1]};
  s->kneeCount = points;
  s->lowSlope = k.gain;
  s->topLevel = k.third;
  Drc_BuildGainCurve(s);
}

}  // namespace

void GainCurve_Preset(NormaliserPreset* p, int32_t mode, float p0, float p1, float p2, float p3,
                      float maxGainDb, float firstGainDb) {
  p->lowBound = 0.013f;
  p->highBound = 1.0f;
  p->p1 = p1;
  p->p2 = p2;
  p->p3 = p3;
  p->levels[0] = 0.0f;
  p->levels[1] = 30.0f;
  p->levels[2] = 10.0f;
  p->flags = FlagsFor(mode, p0, p3);
  // Attenuating presets ignore both dB arguments and can only lower or keep the level, since their
  // maximum gain is 1.
  if (p->flags & kPresetFlagAttenuate) {
    p->firstGain = 0.013f;
    p->maxGain = 1.0f;
    return;
  }
  const float top = std::min(maxGainDb, kMaxGainDb);
  p->maxGain = FromDb(top);
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires. A maximum of 40 dB and a first gain of -30 dB become 36 and -20 dB, so maxGain is
  // about 63.1 and firstGain 0.1.
  p->firstGain = FromDb(std::clamp(firstGainDb, kMinFirstGainDb, std::max(top, kMinFirstGainDb)));
}

void MusicSpeech_SetParams(NormaliserPreset* p, float music) {
  float* m = p->musicSpeech;
  if (music >= 0.6f) {
    const float v[] = {0.63f, 50, 3, 5, 0.73f, 1.08f, 420};
    std::copy(v, v + kMusicSpeechParams, m);
  } else if (music >= 0.3f) {
    const float v[] = {0.58f, 60, 3, 5, 0.77f, 0.93f, 400};
    std::copy(v, v + kMusicSpeechParams, m);
  } else {
    // Entries 4 and 5 are not written here and keep what an earlier call left in them.
    m[0] = 0.4f;
    m[1] = 65;
    m[2] = 4;
    m[3] = 4;
    m[6] = 400;
  }
}

// The first matching flag decides, in the order level boost, attenuate, level knees, fixed knees.
// Each factor above 1 needs a gain over 1.001, so a frame that is being attenuated is never
// boosted.
float GainBoost_Factor(const NormaliserPreset* p, float first, float r, float gain) {
  if (gain == 1.0f) return 1.0f;
  const bool boosted = gain > 1.001f;
  const bool high = p->highRate != 0;
  auto below = [&](float limit) { return boosted && r < limit; };
  if (p->flags & kPresetFlagLevelBoost) {
    // p2 must differ from p1. With p1 = 0 and p2 = 30, a first of 3 gives a share of 0.1 and takes
    // the lowest band.
    const float share = first / (p->p2 - p->p1);
    if (share < 0.2f) return below(high ? 0.4f : 0.45f) ? (high ? 1.05f : 1.08f) : 1.0f;
    if (share >= 0.5f) return below(high ? 0.35f : 0.2f) ? (high ? 1.05f : 1.13f) : 1.0f;
    return below(high ? 0.2f : 0.35f) ? 1.05f : 1.0f;
  }
  if (p->flags & kPresetFlagAttenuate) {
    const float share = first / 30.0f;
    if (share < 0.2f) return below(0.5f) ? 1.05f : 1.0f;
    if (share >= 0.5f) return below(0.2f) ? (high ? 1.05f : 1.2f) : 1.0f;
    return below(0.35f) ? (high ? 1.005f : 1.05f) : 1.0f;
  }
  if (p->flags & kPresetFlagLevelKnees) {
    float f = 1.0f;
    // The limits nest, so an r under 0.25 collects both factors and gives 1.155 on either side;
    // only r from 0.25 up to 0.45 tells the two cases apart.
    if (first > 0.5f) {
      if (below(0.45f)) f = 1.05f;
      if (below(0.25f)) f *= 1.1f;
    } else {
      if (below(0.45f)) f = 1.1f;
      if (below(0.25f)) f *= 1.05f;
    }
    return f;
  }
  if (p->flags & kPresetFlagFixedKnees) {
    // Factors accumulate as r falls: below 0.1 the result is 1.15 x 1.1 x 1.1, about 1.39, or
    // about 1.33 with highRate set.
    float f = 1.0f;
    if (below(0.4f)) f = 1.15f;
    if (below(0.25f)) f *= high ? 1.05f : 1.1f;
    if (below(0.1f)) f *= 1.1f;
    return f;
  }
  return 1.0f;
}

// The order of the blocks matters, because a later one overwrites the gain word of an earlier one.
// With fixed knees and attenuation together, the value is still clamped to the bounds, but the
// reported word comes from g alone.
void GainLimit_Apply(NormaliserPreset* p, GainResult* result, float level, float* value) {
  float fraction = kGainWordScale;
  if (p->flags & kPresetFlagFixedKnees) {
    *value = std::clamp(*value, p->lowBound, p->highBound);
    const int32_t word = static_cast<int32_t>(*value * kGainWordScale);
    result->gainWord = word;
    p->gainWord = static_cast<float>(word);
  }
  // Only the result takes the level; the preset's own gainWord keeps the word of the fixed-knee
  // block.
  if (p->flags & kPresetFlagLevelKnees) result->gainWord = static_cast<int32_t>(level);
  if (p->flags & kPresetFlagDigitalGain) {
    *value = std::clamp(*value, p->firstGain, p->maxGain);
    fraction = std::floor(*value * kGainWordScale);
  }
  // Without the digital flag the fraction is still full scale here, so a g of -6 dB reports 32845.
  // With it, g scales the word of the clamped gain.
  if (p->flags & kPresetFlagAttenuate) fraction *= FromDb(p->g);
  if (p->flags & (kPresetFlagAttenuate | kPresetFlagDigitalGain)) {
    result->gainWord = static_cast<int32_t>(fraction);
    p->gainWord = fraction;
  }
}

void GainKnees_FromLevel(GainKnees* k, float v, int32_t variant, int32_t size) {
  const float o = size == 1024 ? 20.0f : 0.0f;
  // Size 1024 moves the accepted range 20 dB down, to -89..-37; the offset is added back to the
  // first two points further on.
  const float vc = std::clamp(v, -69.0f - o, -17.0f - o);
  if (variant == 1) {
    k->limit[0] = -6.0f;
    k->limit[1] = -3.0f;
    k->k[1] = vc - 2.0f;
    k->k[2] = vc - 2.0f;
    k->k[3] = vc + 1.43f;
    k->k[4] = vc + 2.72f;
    k->gain = 1.0f;
  } else {
    k->limit[0] = -10.0f;
    k->limit[1] = -10.0f;
    k->k[1] = vc + 3.0f;
    k->k[2] = vc + 3.0f;
    k->k[3] = vc + 9.43f;
    k->k[4] = vc + 11.02f;
    k->gain = 1.5f;
  }
  // The third point joins a line of slope 1.73 from the second with one of slope 0.37 into
  // the limits.
  const float l1 = k->limit[0], l2 = k->limit[1];
  // Setting k4 + 1.73 (x - k3) equal to l2 + 0.37 (x - l1) and solving for x gives this, with 1.36
  // = 1.73 - 0.37. For variant 1, v = -40 and a size other than 1024, k3 = -38.57 and k4 = -37.28,
  // so k5 is about -22.2 and k6 about -9.0 before the cap below.
  k->k[5] = (l2 - k->k[4] + 1.73f * k->k[3] - 0.37f * l1) / 1.36f;
  k->k[6] = 1.73f * (k->k[5] - k->k[3]) + k->k[4];
  if (size == 1024) {
    // The third point was solved from the unshifted levels, so these caps keep the points in
    // rising order once 20 dB is added back.
    k->k[3] = std::min(vc + o + 1.43f, k->k[5] - 3.0f);
    k->k[4] = std::min(vc + o + 2.72f, k->k[5] - 2.0f);
    k->k[1] = k->k[2] = std::min(vc - 2.0f + o, k->k[3] - 0.001f);
  }
  // How far k6 may stand above k5. It grows from 0 at -42.5 to nearly 7 towards -49.5, so v = -45
  // allows 2.5; in the example of v = -40 it is 0 and k6 drops from -9.0 to -22.2.
  float allowance;
  if (v > -42.5f) {
    allowance = 0.0f;
  } else if (v > -49.5f) {
    allowance = -42.5f - v;
  } else {
    allowance = variant == 1 ? 7.0f : 1.75f;
  }
  k->k[6] = std::min(k->k[6], k->k[5] + allowance);
  k->third = -1.2f;
  k->pointCount = 4;
}

int32_t GainKnees_Configure(DrcState* s, uint16_t flags, int32_t mode, float v, int32_t variant,
                            int32_t size) {
  if (!(flags & (kPresetFlagLevelKnees | kPresetFlagFixedKnees))) return 0;
  GainKnees k{};
  // Level knees win when both knee flags are set, and the mode is then ignored.
  if (flags & kPresetFlagLevelKnees) {
    GainKnees_FromLevel(&k, v, variant, size);
    LoadIntoController(s, k);
    return 1;
  }
  if (flags & kPresetFlagAnalogue) {
    k.k[1] = -15.0f;
    k.k[2] = -3.1f;
    k.third = -1.2f;
  } else {
    k.k[1] = -1.8f;
    k.k[2] = -1.8f;
    k.third = 0.0f;
  }
  k.gain = 1.0f;
  k.pointCount = 1;
  const bool moved = mode != 0;
  if (moved) {
    if (mode == 2) {
      // A v of -50 is raised to -40, which puts the knee at -36 and the top level at -34.92,
      // slightly above the knee.
      k.k[1] = k.k[2] = std::max(v, -40.0f) + 4.0f;
      k.third = 0.97f * k.k[1];
    } else {
      k.k[1] = k.k[2] = v;
      k.third = 0.0f;
    }
  }
  LoadIntoController(s, k);
  return moved ? 2 : 1;
}
