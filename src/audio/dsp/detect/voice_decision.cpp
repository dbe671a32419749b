/*
 * Decides per frame whether it holds voice, by testing the mean level against a threshold raised
 * from the noise floor. A pass can set `held` and refill the hangover; otherwise Hangover counts
 * down and tests the frame again with an easier threshold. The caller must keep `held` and
 * `hangover` from frame to frame, since both feed back: a held decision lowers the next threshold,
 * and remaining hangover eases re-entry in the long, music and pitch variants.
 */
#include "audio/dsp/detect/voice_decision.h"

#include <algorithm>

namespace {

constexpr float kQuietFloorDb = -42.0f;
constexpr float kHangoverTargetDb = -54.0f;

struct Offsets {
  float held;
  float idle;
};
constexpr Offsets kBasicOffsets = {1.672f, 8.35f};
constexpr Offsets kLongOffsets = {14.0f, 18.0f};
constexpr int32_t kBasicHangover = 11;
constexpr int32_t kLongHangover = 100;

// A held decision adds the smaller offset, so speech is easier to keep than to start: with a floor
// of -40 and the basic offsets the threshold is -38.33 dB while held and -31.65 dB when idle. The
// clamp comes last, so the corrections cannot push the result out of -50..-15.
float Threshold(int32_t held, float floor, float a, float b, Offsets o) {
  float t = floor + (held == 1 ? o.held : o.idle);
  if (floor < kQuietFloorDb) t += a >= b ? 0.9f : 0.7f;
  if (b > a) t -= 0.37f;
  return std::clamp(t, -50.0f, -15.0f);
}

// After a failed test: the hangover counts down and a relaxing threshold may still pass the
// frame. Writes the threshold used into *used when the step ran.
int32_t Hangover(int32_t* hangover, float tc, float floor, float a, float b, float mean,
                 int32_t length, float* used) {
  if (*hangover <= 0) return 0;
  *hangover -= 1;
  const int32_t c = *hangover;
  if (c < 1) return 0;
  // The relaxation is strongest right after speech and fades as c falls. With tc = -32 and length
  // 11, the first failed frame has c = 10 and is tested at -52 dB; at c = 5 the threshold is back
  // up to -42 dB.
  float t2 = tc + (kHangoverTargetDb - tc) * static_cast<float>(c) / static_cast<float>(length);
  if (b > a) t2 -= 0.17f;
  if (b > a + 0.35f) t2 -= 0.67f;
  if (used) *used = t2;
  return t2 < mean && mean > floor - 1.0f ? 1 : 0;
}

float SpeechGate(float l) {
  if (l < -14.0f) return -26.0f;
  if (l > -14.0f && l < -9.0f) return 1.5f * l - 5.0f;
  return -17.0f;
}

// The long and music variants after their voice test; `set` is the side flag's meaning.
int32_t LongDecide(int32_t* held, int32_t* hangover, float floor, float a, float b, float mean,
                   float l, float x, bool set, bool passed, float tc, float* used) {
  if (passed) {
    // A loud frame alone does not start speech here: it needs the side flag, a held decision, or
    // more than half of the 100-frame hangover left. Otherwise it is only tested as a hangover
    // frame.
    if (*hangover > 50 || set || *held == 1) {
      *held = 1;
      *hangover = kLongHangover;
      return 1;
    }
    return Hangover(hangover, tc, floor, a, b, mean, kLongHangover, used);
  }
  *held = 0;
  if (x > tc && x >= -16.0f && x > l - 13.0f && set) {
    *held = 1;
    *hangover = kLongHangover;
    return 1;
  }
  return Hangover(hangover, tc, floor, a, b, mean, kLongHangover, used);
}

}  // namespace

int32_t VoiceDecision_Basic(int32_t* held, int32_t* hangover, float floor, float a, float b,
                            float mean) {
  const float tc = Threshold(*held, floor, a, b, kBasicOffsets);
  if (tc < mean || mean >= -22.0f) {
    *held = 1;
    *hangover = kBasicHangover;
    return 1;
  }
  *held = 0;
  return Hangover(hangover, tc, floor, a, b, mean, kBasicHangover, nullptr);
}

int32_t VoiceDecision_Long(int32_t* held, int32_t* hangover, float floor, float a, float b,
                           float mean, float l, float x, float s) {
  const float tc = Threshold(*held, floor, a, b, kLongOffsets);
  const bool passed = mean > tc && mean >= SpeechGate(l) && mean >= l - 14.0f;
  return LongDecide(held, hangover, floor, a, b, mean, l, x, s != 0.0f, passed, tc, nullptr);
}

int32_t VoiceDecision_Music(MusicHoldState* o, int32_t* held, int32_t* hangover, float floor,
                            float a, float b, float mean, float l, float x, float s, float music) {
  if (o->holdCountdownMs > 0) o->holdCountdownMs -= 20;
  o->holdFlag = 0;
  const float tc = Threshold(*held, floor, a, b, kLongOffsets);
  const bool passed = mean > tc && mean >= (l < -14.0f ? -26.0f : -17.0f) && mean >= l - 14.0f;
  float t = tc;
  const int32_t voice =
      LongDecide(held, hangover, floor, a, b, mean, l, x, s != 0.0f, passed, tc, &t);
  o->musicSeen = *held == 1 && music > 0.5f ? 1 : 0;
  const bool musicJudged = o->musicFlag != 0 && music > 0.5f;
  // frameCount is reset only at the end of the call, so the first held frame after at least 49
  // frames without voice or judged music still gets in here and can start the 200 ms countdown,
  // which lasts ten calls.
  if (o->frameCount >= 49) {
    if (b > a + 0.3f && mean > t + 3.5f) {
      // A rise above 1.5 dB counts double, so a single such frame already meets the riseCounter >
      // 1 test below.
      o->riseCounter += b > a + 1.5f ? 2 : 1;
    } else {
      o->riseCounter = 0;
    }
    if (t < -40.0f && (mean > t + 4.0f || (mean > t && o->riseCounter > 1))) o->holdFlag = 1;
    if (o->holdCountdownMs <= 0 && (*held == 1 || musicJudged)) o->holdCountdownMs = 200;
  }
  if (o->holdCountdownMs > 0 && b > a + 0.2f && mean > t + 4.0f) o->musicSeen = *held;
  if (*held == 1 || (o->musicFlag != 0 && music >= 0.5f)) {
    o->frameCount = 0;
  } else {
    ++o->frameCount;
  }
  if (o->musicSeen == 1) o->holdFlag = 0;
  return voice;
}

int32_t VoiceDecision_Pitch(int32_t* held, int32_t* hangover, float floor, float a, float b,
                            float mean, float l, float strength) {
  const float tc = Threshold(*held, floor, a, b, kLongOffsets);
  if (mean > tc && mean >= -15.0f && mean >= l - 11.0f) {
    if (*hangover > 0 || strength > 1.2f || *held == 1) {
      *held = 1;
      *hangover = kBasicHangover;
      return 1;
    }
    return Hangover(hangover, tc, floor, a, b, mean, kBasicHangover, nullptr);
  }
  *held = 0;
  return Hangover(hangover, tc, floor, a, b, mean, kBasicHangover, nullptr);
}
