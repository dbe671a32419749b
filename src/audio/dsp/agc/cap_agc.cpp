#include "audio/dsp/agc/cap_agc.h"

#include <cstring>

namespace {

constexpr float kUnmeasuredDb = -90.0f;
constexpr float kOwnFloorReference = 12345.0f;
constexpr float kMaxSettingDb = 40.0f;
constexpr float kGainWordScale = 65535.0f;

}  // namespace

CCapAgc::CCapAgc() { Drc_ClearState(&gainStage_); }

void CCapAgc::Reset() {
  VolNorm_ResetState(&norm_);
  gainStage_.inputGain[0] = 1.0f;
  gainStage_.detector.level = -150.0f;
  frameLevel_ = kUnmeasuredDb;
  currentGain_ = 1.0f;
  dc_ = DcRemover{};
}

int32_t CCapAgc::Init(int32_t sampleRate, float maxGainDb, float initialGainDb, float startGainDb,
                      float levelOffsetDb) {
  if (maxGainDb < 0.0f || maxGainDb > kMaxSettingDb) return -4;
  if (initialGainDb < 0.0f || initialGainDb > kMaxSettingDb) return -5;
  VolNormConfig& c = norm_.config;
  c.channels = 1;
  c.sampleRate = sampleRate;
  c.maxGainDb = maxGainDb;
  c.initialGainDb = initialGainDb;
  c.startGainDb = startGainDb;
  c.levelOffsetDb = levelOffsetDb;
  c.controlFlags = 0;
  c.mode = kGainModeDigital;
  c.kind = 0;
  c.gainStageSwitch = 0;
  for (float& limit : c.deviceLimits) limit = -1.0f;
  VolNorm_InitInternal(&norm_);
  gainStage_.channels = 1;
  gainStage_.sampleRate = sampleRate;
  gainStage_.inputCount = 1;
  gainStage_.saturateOnly = 0;
  gainStage_.levelMode = kDrcLevelModeExternal;
  gainStage_.preset = 0;
  Drc_ResetVoice(&gainStage_);
  dcOn_ = 0;
  frameLength_ = static_cast<int32_t>(static_cast<float>(sampleRate) * 0.02f);
  return 0;
}

int32_t CCapAgc::Process(const int16_t* in, int32_t n, int16_t* out) {
  if (n < 1) return 0;
  if (out != in) std::memmove(out, in, sizeof(int16_t) * n);
  if (n > kCaptureMaxFrameSamples) return 0;  // longer than any frame: passed on unanalysed
  float levels[kCaptureMaxFrameSamples];
  gainStage_.inputGain[0] = currentGain_;
  const int16_t* inputs[1] = {out};
  Drc_Process(&gainStage_, inputs, n, out, levels);
  if (currentGain_ > 1.0f) {
    float sum = 0.0f;
    for (int32_t i = 0; i < n; ++i) sum += levels[i];
    frameLevel_ = sum / static_cast<float>(n);
  } else {
    frameLevel_ = kUnmeasuredDb;
  }
  VolNormParams params{};
  params.inputLevel = frameLevel_;
  params.referenceLevel = kOwnFloorReference;
  GainResult result{};
  VolNorm_ProcessFrame(&norm_, out, n, out, &params, &result);
  currentGain_ = static_cast<float>(result.gainWord) / kGainWordScale;
  return result.voice == 1 ? 1 : 0;
}
