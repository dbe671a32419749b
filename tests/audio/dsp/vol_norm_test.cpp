#include "audio/dsp/agc/vol_norm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "audio/dsp/agc/cap_agc.h"
#include "audio/dsp/agc/gain_curve_preset.h"
#include "audio/dsp/agc/voice_detector.h"
#include "signal_util.h"
#include "speech_like.h"

namespace {

std::unique_ptr<VolNormState> Normaliser(int rate, int channels, int mode, float maxDb,
                                         float initialDb) {
  auto s = std::make_unique<VolNormState>();  // zeroed
  VolNorm_ResetState(s.get());
  s->config.channels = channels;
  s->config.sampleRate = rate;
  s->config.mode = mode;
  s->config.maxGainDb = maxDb;
  s->config.initialGainDb = initialDb;
  VolNorm_InitInternal(s.get());
  return s;
}

// The output always equals the input, while the result carries the gain word and the voice
// flag; the first frame after a reset reports the initial gain.
TEST(VolNormTest, AnalysesWithoutChangingTheFrameAndStartsAtTheInitialGain) {
  for (auto [initialDb, word] : {std::pair{9.0f, 184702}, std::pair{18.0f, 520563}}) {
    auto s = Normaliser(48000, 2, kGainModeDigital, 36.0f, initialDb);
    const auto loud = dsp_test::Sine(440.0, 48000, 960, 16000.0, 2);
    std::vector<int16_t> in(loud.begin(), loud.end());
    std::vector<int16_t> out(1920, 7);
    VolNormParams params{};
    GainResult result{};
    VolNorm_ProcessFrame(s.get(), in.data(), 1920, out.data(), &params, &result);
    EXPECT_EQ(out, in);
    EXPECT_EQ(result.gainWord, word);
    EXPECT_EQ(result.voice, 1);
  }
  // Analysis only: no gain word.
  auto a = Normaliser(16000, 1, kGainModeAnalysis, 36.0f, 9.0f);
  std::vector<int16_t> frame(320, 100);
  VolNormParams params{};
  GainResult result{};
  result.gainWord = 99;
  VolNorm_ProcessFrame(a.get(), frame.data(), 320, frame.data(), &params, &result);
  EXPECT_EQ(result.gainWord, 0);
  EXPECT_EQ(params.gainStep, 0.0f);
}

// With loud frames and a loud input level after a reset the first cut comes on the fifth
// frame, is -3.1 D, and further cuts are taken every 400 ms while the hold allows it.
TEST(VolNormTest, LoudInputIsCutOnTheHoldSchedule) {
  for (auto [rate, cutDb] : {std::pair{16000, -3.565f}, std::pair{48000, -1.395f}}) {
    SCOPED_TRACE(rate);
    auto s = Normaliser(rate, 1, kGainModeDigital, 36.0f, 9.0f);
    const auto loud = dsp_test::Sine(500.0, rate, rate, 30000.0);
    std::vector<int> cutFrames;
    float previous = 0.0f;
    for (int k = 1; k <= 50; ++k) {
      std::vector<int16_t> frame(loud.begin() + (k - 1) * rate / 50, loud.begin() + k * rate / 50);
      VolNormParams params{};
      params.inputLevel = 3.0f;
      params.referenceLevel = -30.0f;
      GainResult result{};
      VolNorm_ProcessFrame(s.get(), frame.data(), rate / 50, frame.data(), &params, &result);
      if (k == 5) {
        EXPECT_NEAR(params.gainStep, cutDb, 1e-3);
      }
      if (k > 1 && s->g < previous) cutFrames.push_back(k);
      previous = s->g;
    }
    EXPECT_EQ(cutFrames, (std::vector<int>{5, 25, 45}));
    EXPECT_GE(s->g, 1.0f);  // start gain 0 dB: never below unity
  }
}

TEST(VolNormTest, GainStaysWithinItsRange) {
  auto s = Normaliser(16000, 1, kGainModeDigital, 36.0f, 36.0f);
  EXPECT_NEAR(s->gain.maxGain, 63.0957f, 1e-3);
  EXPECT_FLOAT_EQ(s->gain.firstGain, 1.0f);
  const auto speech = dsp_test::SpeechLike(16000, 30.0, 60.0);
  float highest = 0.0f;
  std::vector<int16_t> copy(320);
  for (size_t pos = 0; pos + 320 <= speech.size(); pos += 320) {
    VolNormParams params{};
    params.inputLevel = -60.0f;
    params.referenceLevel = 1.0f;
    GainResult result{};
    VolNorm_ProcessFrame(s.get(), speech.data() + pos, 320, copy.data(), &params, &result);
    highest = std::max(highest, s->g);
    ASSERT_GE(s->g, 1.0f);
    ASSERT_LE(s->g, s->gain.maxGain);
    ASSERT_EQ(result.gainWord, static_cast<int32_t>(s->g * 65535.0f));
  }
  EXPECT_GT(highest, 10.0f);
}

// A rate below the analysis rate makes the 8 kHz path upsample: the longest frame still fits.
TEST(VolNormTest, LowRatesAnalyseTheLongestFrame) {
  auto s = Normaliser(4000, 1, kGainModeDigital, 36.0f, 9.0f);
  const auto speech = dsp_test::SpeechLike(4000, 4.0, 8000.0);
  std::vector<int16_t> frame(speech.begin(), speech.begin() + kCaptureMaxFrameSamples), copy;
  copy.resize(frame.size());
  VolNormParams params{};
  GainResult result{};
  VolNorm_ProcessFrame(s.get(), frame.data(), static_cast<int32_t>(frame.size()), copy.data(),
                       &params, &result);
  EXPECT_EQ(copy, frame);
  EXPECT_EQ(s->pitchPath.inputCount, static_cast<int32_t>(std::size(s->pitchPath.input)) - 160);
}

// Quiet speech through the closed-loop level controller is raised by well over 10 dB and
// never clips.
TEST(CapAgcTest, QuietSpeechIsRaisedWithoutClipping) {
  auto agc = std::make_unique<CCapAgc>();
  agc->Reset();
  ASSERT_EQ(agc->Init(8000, 29.0f, 0.0f, 0.0f, 0.0f), 0);
  const auto speech = dsp_test::SpeechLike(8000, 40.0, 400.0);  // about -38 dBFS peaks
  std::vector<int16_t> out(160);
  std::vector<double> lastIn, lastOut;
  int voiced = 0;
  for (size_t pos = 0; pos + 160 <= speech.size(); pos += 160) {
    voiced += agc->Process(speech.data() + pos, 160, out.data());
    for (int16_t v : out) ASSERT_LT(std::abs(int{v}), 32767);
    if (pos >= speech.size() - 8000 * 5) {
      lastIn.insert(lastIn.end(), speech.begin() + pos, speech.begin() + pos + 160);
      lastOut.insert(lastOut.end(), out.begin(), out.end());
    }
  }
  EXPECT_GT(dsp_test::Db(dsp_test::Rms(lastOut) / dsp_test::Rms(lastIn)), 10.0);
  EXPECT_GT(voiced, static_cast<int>(speech.size() / 160 / 3));
}

TEST(CapAgcTest, RefusesGainsOutsideTheirRange) {
  auto agc = std::make_unique<CCapAgc>();
  agc->Reset();
  EXPECT_EQ(agc->Init(8000, 41.0f, 18.0f, 0.0f, 0.0f), -4);
  EXPECT_EQ(agc->Init(8000, 29.0f, -1.0f, 0.0f, 0.0f), -5);
  EXPECT_EQ(agc->normaliser().config.sampleRate, 0);
}

TEST(VoiceDetectorTest, SilenceAndOversizedFramesAreNotVoice) {
  auto d = std::make_unique<VoiceDetector>();
  VoiceDetector_Init(d.get());
  EXPECT_EQ(VoiceDetector_SetFormat(d.get(), 22050, 1), -1);
  EXPECT_EQ(VoiceDetector_SetFormat(d.get(), 16000, 3), -2);
  ASSERT_EQ(VoiceDetector_SetFormat(d.get(), 16000, 1), 0);
  VoiceDetectorResult r{};
  const auto speech = dsp_test::SpeechLike(16000, 3.0, 8000.0);
  int voiced = 0;
  for (size_t pos = 0; pos + 320 <= speech.size(); pos += 320) {
    voiced += VoiceDetector_Process(d.get(), speech.data() + pos, 320, &r);
  }
  EXPECT_GT(voiced, 50);
  // An all-zero frame: no voice, level -140, trackers untouched.
  const float floor = d->floor.value;
  const int32_t count = d->floor.count;
  std::vector<int16_t> zero(320, 0);
  EXPECT_EQ(VoiceDetector_Process(d.get(), zero.data(), 320, &r), 0);
  EXPECT_EQ(r.peakDb, -140.0f);
  EXPECT_EQ(r.voice, 0);
  EXPECT_EQ(d->floor.value, floor);
  EXPECT_EQ(d->floor.count, count);
  // Too long a frame is refused, and the refusal is not a voice decision.
  std::vector<int16_t> big(1922, 1000);
  r.voice = 7;
  EXPECT_EQ(VoiceDetector_Process(d.get(), big.data(), 1922, &r), -1);
  EXPECT_EQ(r.voice, 7);
}

// Each kind judges talk spurts of noise and of a voice by its own rule: the level rules take
// both for voice, the pitch-aware kinds only the voiced one; the music kind tells whether music
// came with the voice.
TEST(VoiceDetectorTest, KindsChooseTheirDecision) {
  constexpr int kRate = 16000, kFrame = 320;
  const std::vector<int16_t> voiced = dsp_test::SpeechLike(kRate, 4.0, 12000.0);
  // The same syllables of 300 ms in every 500 ms, made of noise.
  std::vector<int16_t> noise(voiced.size());
  uint32_t seed = 11;
  for (size_t i = 0; i < noise.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    const double inCycle = std::fmod(static_cast<double>(i) / kRate, 0.5);
    const double envelope = inCycle < 0.3 ? std::sin(std::numbers::pi * inCycle / 0.3) : 0.0;
    noise[i] = static_cast<int16_t>(envelope * (static_cast<int>((seed >> 12) % 16001) - 8000) +
                                    static_cast<int>((seed >> 20) % 41) - 20);
  }
  const struct {
    int32_t kind;
    float music;
    bool noiseIsVoice, voicedIsVoice;
    bool musicSeen;
  } rows[] = {{0, 0, true, true, false},   {1, 0, true, true, false},  {2, 0, true, true, false},
              {3, 0, false, true, false},  {4, 0, false, true, false}, {6, 0.9f, true, true, true},
              {6, 0.1f, true, true, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "kind " << row.kind << " music " << row.music);
    for (const bool isVoiced : {false, true}) {
      auto d = std::make_unique<VoiceDetector>();
      VoiceDetector_Init(d.get());
      ASSERT_EQ(VoiceDetector_SetFormat(d.get(), kRate, 1), 0);
      ASSERT_EQ(VoiceDetector_SetKind(d.get(), row.kind), 0);
      d->musicProbability = row.music;
      const std::vector<int16_t>& x = isVoiced ? voiced : noise;
      // The middle frames of the syllables of the last two seconds.
      int frames = 0, voice = 0, music = 0;
      VoiceDetectorResult r{};
      for (size_t pos = 0; pos + kFrame <= x.size(); pos += kFrame) {
        const int got = VoiceDetector_Process(d.get(), x.data() + pos, kFrame, &r);
        const double t = static_cast<double>(pos) / kRate;
        const double inCycle = std::fmod(t, 0.5);
        if (t < 2.0 || inCycle < 0.08 || inCycle > 0.2) continue;
        ++frames;
        voice += got;
        music += r.musicSeen;
      }
      ASSERT_GT(frames, 20);
      const bool mostly = voice * 10 >= frames * 8, hardly = voice * 10 <= frames * 2;
      const bool expected = isVoiced ? row.voicedIsVoice : row.noiseIsVoice;
      EXPECT_TRUE(expected ? mostly : hardly)
          << (isVoiced ? "voiced: " : "noise: ") << voice << " of " << frames;
      if (isVoiced) {
        EXPECT_TRUE(row.musicSeen ? music * 10 >= frames * 8 : music == 0) << music;
      }
    }
  }
  auto d = std::make_unique<VoiceDetector>();
  VoiceDetector_Init(d.get());
  ASSERT_EQ(VoiceDetector_SetFormat(d.get(), kRate, 1), 0);
  EXPECT_EQ(d->kind, kVoiceDetectorKind);
  EXPECT_EQ(VoiceDetector_SetKind(d.get(), 5), -1);
  EXPECT_EQ(VoiceDetector_SetKind(d.get(), 7), -1);
  EXPECT_EQ(d->kind, kVoiceDetectorKind);
}

TEST(GainPresetTest, ModesChooseTheirFlagsAndGainRange) {
  NormaliserPreset p{};
  const struct {
    int mode;
    float p0, p3;
    uint16_t flags;
  } rows[] = {{-30, 0, 1, 15}, {-30, 0, 0, 88}, {-30, -1, 0, 72}, {-20, 0, 0, 89},
              {-20, -1, 0, 8}, {-5, 0, 0, 32},  {-1, 0, 0, 48},   {10, 0, 1, 15},
              {10, 0, 0, 13},  {10, -1, 0, 8},  {0, 0, 0, 0},     {7, 0, 0, 0}};
  for (const auto& row : rows) {
    GainCurve_Preset(&p, row.mode, row.p0, 0, 0, row.p3, 36.0f, 0.0f);
    EXPECT_EQ(p.flags, row.flags) << row.mode;
  }
  GainCurve_Preset(&p, kGainModeDigital, 0, 0, 0, 0, 40.0f, -30.0f);
  EXPECT_NEAR(p.maxGain, 63.0957f, 1e-3);
  EXPECT_NEAR(p.firstGain, 0.1f, 1e-6);
  GainCurve_Preset(&p, -1, 0, 0, 0, 0, 40.0f, 0.0f);  // flag 16: fixed factors
  EXPECT_FLOAT_EQ(p.firstGain, 0.013f);

  // The reported gain word and its clamping.
  GainCurve_Preset(&p, kGainModeDigital, 0, 0, 0, 0, 36.0f, 0.0f);
  GainResult r{};
  float g = std::pow(10.0f, 9.0f / 20.0f);
  GainLimit_Apply(&p, &r, 0.0f, &g);
  EXPECT_EQ(r.gainWord, 184702);
  EXPECT_FLOAT_EQ(p.gainWord, 184702.0f);
  g = 100.0f;
  GainLimit_Apply(&p, &r, 0.0f, &g);
  EXPECT_FLOAT_EQ(g, p.maxGain);
  g = 0.5f;
  GainLimit_Apply(&p, &r, 0.0f, &g);
  EXPECT_EQ(g, 1.0f);
  EXPECT_EQ(r.gainWord, 65535);
}

TEST(GainPresetTest, MusicSpeechBoostAndKnees) {
  NormaliserPreset p{};
  MusicSpeech_SetParams(&p, 0.7f);
  EXPECT_EQ(p.musicSpeech[6], 420.0f);
  MusicSpeech_SetParams(&p, 0.1f);
  EXPECT_EQ(p.musicSpeech[0], 0.4f);
  EXPECT_EQ(p.musicSpeech[4], 0.73f);  // unchanged below 0.3

  p.flags = kPresetFlagFixedKnees;
  EXPECT_NEAR(GainBoost_Factor(&p, 0.0f, 0.05f, 2.0f), 1.15f * 1.1f * 1.1f, 1e-5);
  EXPECT_EQ(GainBoost_Factor(&p, 0.0f, 0.05f, 1.0f), 1.0f);
  EXPECT_EQ(GainBoost_Factor(&p, 0.0f, 0.05f, 1.0005f), 1.0f);
  p.flags = kPresetFlagAttenuate;
  EXPECT_NEAR(GainBoost_Factor(&p, 20.0f, 0.1f, 2.0f), 1.2f, 1e-6);
  p.highRate = 1;
  EXPECT_NEAR(GainBoost_Factor(&p, 20.0f, 0.1f, 2.0f), 1.05f, 1e-6);

  // The third knee joins a slope of 1.73 from the second with a slope of 0.37 into the limits.
  for (float v : {-60.0f, -45.0f, -30.0f}) {
    GainKnees k{};
    GainKnees_FromLevel(&k, v, 1, 0);
    const float x = k.k[5];
    EXPECT_NEAR(k.k[4] + 1.73f * (x - k.k[3]), k.limit[1] + 0.37f * (x - k.limit[0]), 1e-3);
    const float allowance = v > -42.5f ? 0.0f : (v > -49.5f ? -42.5f - v : 7.0f);
    EXPECT_LE(k.k[6], x + allowance + 1e-4f);
    EXPECT_EQ(k.pointCount, 4);
  }

  DrcState s;
  Drc_ClearState(&s);
  EXPECT_EQ(GainKnees_Configure(&s, 0, 0, -30.0f, 1, 0), 0);
  EXPECT_EQ(GainKnees_Configure(&s, kPresetFlagFixedKnees, 2, -30.0f, 1, 0), 2);
  EXPECT_FLOAT_EQ(s.knee[0].input, -26.0f);
  EXPECT_NEAR(s.topLevel, 0.97f * -26.0f, 1e-5);
  EXPECT_EQ(GainKnees_Configure(&s, kPresetFlagLevelKnees, 0, -30.0f, 1, 0), 1);
  EXPECT_EQ(s.kneeCount, 4);
}

}  // namespace
