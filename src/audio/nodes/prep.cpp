#include "audio/nodes/prep.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/dsp/agc/capture_shared_values.h"
#include "audio/graph/dump.h"
#include "audio/graph/log.h"
#include "audio/graph/parser_context.h"
#include "audio/graph/result.h"
#include "audio/monitor/data_observer.h"
#include "audio/monitor/engine_stat.h"

namespace {

constexpr int32_t kVoiceChatScene = 8;
constexpr int32_t kLeadingSilenceLimit = 150;
constexpr int32_t kHangoverShortFrames = 50;
constexpr int32_t kHangoverLongFrames = 300;
constexpr int32_t kStillActiveFrames = 20;
constexpr int32_t kVoiceHoldMs = 1000;
constexpr int32_t kFrameMs = 20;
constexpr int32_t kMaxChanges = 1000;
constexpr int32_t kLimiterCounterCap = 10000;
constexpr int32_t kLimiterQuietFrames = 151;
constexpr int32_t kLimiterRaiseAfter = 50;
constexpr int32_t kLimiterResetAfter = 150;
constexpr uint32_t kScene8StageMaxBytes = 3842;
constexpr uint32_t kFullStatsFrames = 500;
constexpr uint32_t kDelayedSilentFrames = 12;
constexpr uint32_t kDelayedSilentFramesVoiceKind = 1;
constexpr float kGainWordScale = 65535.0f;
constexpr float kUnmeasuredDb = -90.0f;
constexpr float kOwnFloorReference = 12345.0f;  // above 0: the normaliser's own peak floor
constexpr float kScene8GainDb = 18.0f;
constexpr float kScene8StageGain = 2.2387211f;    // +7 dB
constexpr float kLimiterRaisedGain = 1.4125376f;  // +3 dB
constexpr float kLimiterCut = 0.7943282f;         // -2 dB
constexpr int32_t kDecimation = 6;                // 48000 Hz to the controller's 8000 Hz
constexpr int32_t kMaxGainIndex = 200;

int32_t VoiceKind() { return CaptureShared().prepModeWord.load(std::memory_order_relaxed); }
void SetVoiceKind(int32_t kind) { CaptureShared().prepModeWord.store(kind); }

int32_t CurrentScene() {
  CKELDEngineStat* stat = CKELDEngineStat::GetInstance();
  return stat ? stat->Scene() : 0;
}

uint64_t NowMs() {
  CKELDEngineStat* stat = CKELDEngineStat::GetInstance();
  return stat ? stat->MsSinceTopologyCreated() : 0;
}

float Round6(double v) { return static_cast<float>(std::round(v * 1e6) / 1e6); }

// Whether the marker file lies in the dump folder. The folder is found once, when the engine
// starts (the dump prefix); asking the file system for it on every frame cost a few path
// look-ups per marker and frame on the capture thread.
bool MarkerPresent(const char* name) { return IsDumpEnabled(name); }

void ConfigureNormaliser(VolNormState* s, int32_t rate, int32_t channels, float maxDb,
                         float initialDb) {
  VolNormConfig& c = s->config;
  c.channels = channels;
  c.sampleRate = rate;
  c.mode = kGainModeDigital;
  c.controlFlags = 0;
  c.kind = 0;
  c.gainStageSwitch = 0;
  c.maxGainDb = maxDb;
  c.initialGainDb = initialDb;
  for (float& limit : c.deviceLimits) limit = -1.0f;
}

bool Full(const LevelStats& s) { return s.histogram.frameCount > kFullStatsFrames; }
float Estimate(const LevelStats& s) { return LevelHistogram_Estimate(&s.histogram); }

}  // namespace

float DigitalVolumeGain(int32_t index) {
  index = std::clamp(index, 0, kMaxGainIndex);
  if (index == 0) return 0.0f;
  if (index <= 100) return Round6(std::pow(10.0, -0.3 * (100 - index) / 20.0));
  return Round6(std::pow(10.0, 0.12 * (index - 100) / 20.0));
}

// A fixed ring of buffers, one reference each.
struct CPrep::Queue {
  static constexpr uint32_t kCapacity = 9;
  AVScopePtr<CDatBuf> slot[kCapacity];
  bool processed[kCapacity] = {};  // the microphone was open when the frame came
  uint32_t head = 0;
  uint32_t count = 0;

  void Push(CDatBuf* b, bool wasProcessed) {
    const uint32_t i = (head + count) % kCapacity;
    slot[i] = AVScopePtr<CDatBuf>::Retain(b);
    processed[i] = wasProcessed;
    ++count;
  }
  AVScopePtr<CDatBuf> Pop(bool* wasProcessed = nullptr) {
    if (wasProcessed) *wasProcessed = processed[head];
    AVScopePtr<CDatBuf> b = std::move(slot[head]);
    head = (head + 1) % kCapacity;
    --count;
    return b;
  }
  void Clear() {
    while (count) Pop();
  }
};

CPrep::CPrep()
    : CXFormParserBase("prep"),
      input_(std::make_unique<Queue>()),
      backup_(std::make_unique<Queue>()),
      normA_(std::make_unique<VolNormState>()),
      normB_(std::make_unique<VolNormState>()),
      capAgc_(std::make_unique<CCapAgc>()),
      detector_(std::make_unique<VoiceDetector>()),
      stats_(std::make_unique<LevelStats>()),
      snapshot_(std::make_unique<LevelStats>()) {
  Drc_ClearState(&agcStage_);
  Drc_ClearState(&scene8Stage_);
  VolNorm_ResetState(normA_.get());
  VolNorm_ResetState(normB_.get());
  resultB_.gainWord = static_cast<int32_t>(kGainWordScale);
  normA_->config.maxGainDb = maxGainDb_;
  normA_->config.initialGainDb = initialGainDb_;
  // Normaliser A's frame records are never filled by the analysis path: it measures against its
  // own floor, with no level from a gain stage, and never frozen.
  paramsA_.inputLevel = kUnmeasuredDb;
  paramsA_.referenceLevel = kOwnFloorReference;
  resultA_.freeze = 0;
  VoiceDetector_Init(detector_.get());
  if (CKELDDataObserver* observer = CKELDDataObserver::GetInstanceIfCreated()) {
    voiceDispose_.Connect(observer, &CKELDDataObserver::UserDefinedVoiceDispose);
  }
}

CPrep::~CPrep() = default;

int32_t CPrep::HandleProperty(const PropertyHeader* record) {
  if (record && record->size == sizeof(PropertyRecord<uint32_t>)) {
    const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(record))[527] = 0;
  }
  return keld::kOk;
}

int32_t CPrep::EnumInputType(uint32_t, AVScopePtr<CParStrmType>*) { return keld::kNoMoreItems; }

int32_t CPrep::EnumOutputType(uint32_t index, AVScopePtr<CParStrmType>* out) {
  if (index != 0 || !inputType()) return keld::kNoMoreItems;
  return inputType()->Clone(out);
}

int32_t CPrep::CheckInputType(CParStrmType* type) {
  ScopedLock hold(lock_);
  work_.reset();
  if (type) CPCMStrmType::CreateCopy(&work_, type);
  return keld::kOk;
}

int32_t CPrep::SetDropMicData(int32_t ms) {
  const int32_t frames = ms / kFrameMs;
  if (frames == 0) return keld::kOk;
  KELD_LOG(kKeldInfo, "%s, frame: %d", __func__, frames);
  dropFrames_ = frames;
  return keld::kOk;
}

int32_t CPrep::EnableVAD(bool on) {
  if (vad_.exchange(on) != on)
    KELD_LOG(kKeldInfo, "[INFO] Prep -- VAD %s\n", on ? "[ON ]" : "[OFF]");
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) stat->facts.vad = on;
  return keld::kOk;
}

int32_t CPrep::EnableAGC(bool on) {
  if (agc_.exchange(on) != on)
    KELD_LOG(kKeldInfo, "[INFO] Prep -- AGC %s\n", on ? "[ON ]" : "[OFF]");
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) stat->facts.agc = on;
  if (!on) {
    ScopedLock hold(lock_);
    normA_->config.controlFlags = 0;
  }
  return keld::kOk;
}

void CPrep::EnableMic(bool open) {
  ScopedLock hold(lock_);
  micOpen_.store(open);
  // What was held back while silent belongs to the microphone as it was: never sent later.
  if (!open) backup_->Clear();
}

PcmFormat CPrep::WorkFormat() const {
  if (!work_) return kDefaultProcessorFormat;
  const AudioFormat& f = *work_->GetAudioFormatPtr();
  return {f.sampleRate, f.channels, 16};
}

uint32_t CPrep::FrameBytes() const { return work_ ? work_->BytesPerFrameDuration() : 0; }

int32_t CPrep::SetDigitalVolume(int32_t v) {
  ScopedLock hold(lock_);
  digitalGain_ = DigitalVolumeGain(v);
  digitalFormat_ = WorkFormat();
  digitalVolume_.SetGain(digitalFormat_, digitalGain_);
  return keld::kOk;
}

float CPrep::digitalGain() const {
  ScopedLock hold(lock_);
  return digitalGain_;
}

int32_t CPrep::ResetAGC() {
  ScopedLock hold(lock_);
  VolNorm_ResetState(normA_.get());
  VolNorm_ResetState(normB_.get());
  return keld::kOk;
}

void CPrep::SetKeepProcessed(int32_t on) { keepProcessed_.store(on); }

int32_t CPrep::SetDspParam(const char* block, const char* name, float value, int32_t flag) {
  if (!block || !name || std::strcmp(block, "DSP1.0") != 0) return 0;
  if (!std::strcmp(name, "preAGCvvolmin") || !std::strcmp(name, "preVADkind") ||
      !std::strcmp(name, "howlingOn")) {
    return 1;
  }
  const bool store = flag >= 0;
  ScopedLock hold(lock_);
  if (!std::strcmp(name, "preAGCvvolfst")) {
    if (store) initialGainDb_ = value;
  } else if (!std::strcmp(name, "preAGCvvolmax")) {
    if (store) maxGainDb_ = value;
  } else if (!std::strcmp(name, "preAGCdy")) {
    if (store) keepProcessed_.store(static_cast<int32_t>(value));
  } else {
    return 0;
  }
  return 1;
}

void CPrep::SetUpAgcStage() {
  const PcmFormat f = WorkFormat();
  agcStage_.channels = static_cast<int32_t>(f.channels);
  agcStage_.sampleRate = static_cast<int32_t>(f.sampleRate);
  agcStage_.inputCount = 1;
  agcStage_.levelMode = kDrcLevelModeExternal;
  agcStage_.preset = f.sampleRate >= 32000 ? 1 : 0;
  agcStage_.saturateOnly = 0;
  Drc_ResetVoice(&agcStage_);
}

void CPrep::SetUpScene8Stage() {
  const PcmFormat f = WorkFormat();
  Drc_InitGain(&scene8Stage_, static_cast<int32_t>(f.sampleRate), static_cast<int32_t>(f.channels),
               kScene8StageGain);
}

void CPrep::Configure() {
  const PcmFormat f = WorkFormat();
  const auto rate = static_cast<int32_t>(f.sampleRate);
  const auto channels = static_cast<int32_t>(f.channels);
  ConfigureNormaliser(normA_.get(), rate, channels, normA_->config.maxGainDb,
                      normA_->config.initialGainDb);
  VolNorm_InitInternal(normA_.get());
  ConfigureNormaliser(normB_.get(), rate, channels, usedMaxDb_, usedInitialDb_);
  VolNorm_InitInternal(normB_.get());
  SetUpAgcStage();
  VoiceDetector_SetFormat(detector_.get(), rate, channels);
  SetUpScene8Stage();
  capAgc_->Init(rate % 8000 == 0 ? 8000 : rate, 29.0f, 18.0f, 0.0f, 0.0f);
}

int32_t CPrep::StartParser() {
  ScopedLock hold(lock_);
  speechFrames_ = vadFrames_ = 0;
  talkMs_ = 0;
  SetVoiceKind(CurrentScene() == kVoiceChatScene ? 1 : 0);
  KELD_LOG(kKeldInfo, "iKeldSenceType = %d,g_voipkind = %d\n", CurrentScene(), VoiceKind());
  const PcmFormat f = WorkFormat();
  const auto rate = static_cast<int32_t>(f.sampleRate);
  const auto channels = static_cast<int32_t>(f.channels);
  VolNorm_ResetState(normA_.get());
  VolNorm_ResetState(normB_.get());
  ConfigureNormaliser(normA_.get(), rate, channels, normA_->config.maxGainDb,
                      normA_->config.initialGainDb);
  VolNorm_InitInternal(normA_.get());
  capAgc_->Reset();
  capAgc_->Init(rate % 8000 == 0 ? 8000 : rate, 29.0f, 18.0f, 0.0f, 0.0f);
  std::memset(stats_.get(), 0, sizeof(LevelStats));
  stats_->channels = channels;
  stats_->sampleRate = rate;
  LevelStats_Init(stats_.get());
  *snapshot_ = *stats_;
  SetUpAgcStage();
  VoiceDetector_SetFormat(detector_.get(), rate, channels);
  SetUpScene8Stage();
  if (VoiceKind() == 1) {
    // The voice-chat scene starts louder; the node's own settings follow, or the next frame
    // would take B back to the defaults.
    maxGainDb_ = initialGainDb_ = kScene8GainDb;
    normA_->config.initialGainDb = kScene8GainDb;
  }
  usedMaxDb_ = maxGainDb_;
  usedInitialDb_ = initialGainDb_;
  ConfigureNormaliser(normB_.get(), rate, channels, usedMaxDb_, usedInitialDb_);
  VolNorm_InitInternal(normB_.get());
  return keld::kOk;
}

int32_t CPrep::StopParser() {
  ScopedLock hold(lock_);
  KELD_LOG(kKeldInfo, "VAD Voice [%s] Detected\n", "Inactive");
  ReportVoice(0);
  EndTalk();
  input_->Clear();
  backup_->Clear();
  return keld::kOk;
}

bool CPrep::Scene8Gain() const { return agc_.load() || VoiceKind() == 1; }

void CPrep::ReloadHangover() {
  hangover_ = (Scene8Gain() || CurrentScene() == kVoiceChatScene) ? kHangoverShortFrames
                                                                  : kHangoverLongFrames;
}

void CPrep::Tap(const int16_t* samples, uint32_t bytes, const PcmFormat& format) {
  if (MarkerPresent("prepin")) DumpPcmIfEnabled(samples, 2, bytes / 2, "prepin", 0);
  CKELDDataObserver* observer = CKELDDataObserver::GetInstanceIfCreated();
  if (observer) {
    const audio_param ap{format.sampleRate, format.channels, 16};
    if (observer->isEnabled(eMic)) observer->WriteData(eMic, samples, bytes, &ap);
    if (observer->isEnabled(eLoopback)) observer->WriteData(eLoopback, samples, bytes, &ap);
    if (observer->isEnabled(eVoiceDispose)) {
      voiceDispose_.Emit(eVoiceDispose, const_cast<int16_t*>(samples), bytes, &ap);
    }
  }
  DumpPcmIfEnabled(samples, 2, bytes / 2, "NotifyBufForProcess", 0);
}

int32_t CPrep::ProcessInput(uint32_t pin, CDatBuf* buffer) {
  if (MarkerPresent("agcoff")) agc_.store(false);
  if (MarkerPresent("agcon")) agc_.store(true);
  // The frame is handed to the taps without the lock: their signals take the lock of all
  // signals, under which the engine's observer slot takes the topology's lock, whose holders
  // in turn take this one.
  int16_t* frame = nullptr;
  uint32_t bytes = 0;
  PcmFormat format{};
  bool open = false;
  {
    ScopedLock hold(lock_);
    if (!PrepareInput(pin, buffer, &frame, &bytes, &format, &open)) return keld::kOk;
  }
  Tap(frame, bytes, format);
  if (!open) return keld::kOk;
  ScopedLock hold(lock_);
  // The format may have changed while the taps ran: such a frame is passed on unprocessed,
  // never processed with state made for another frame size.
  const PcmFormat now = WorkFormat();
  if (!work_ || FrameBytes() != bytes || now.sampleRate != format.sampleRate ||
      now.channels != format.channels) {
    return keld::kOk;
  }
  Process(frame, static_cast<int32_t>(bytes / 2));
  return keld::kOk;
}

bool CPrep::PrepareInput(uint32_t pin, CDatBuf* buffer, int16_t** frame, uint32_t* frameBytes,
                         PcmFormat* format, bool* micOpen) {
  CaptureSharedValues& shared = CaptureShared();
  shared.meterVolume.store(-123.0f);
  shared.meterBoost.store(-234.0f);
  shared.meterDigitalGain.store(-345.0f);
  if (CurrentScene() == kVoiceChatScene && VoiceKind() == 0) {
    SetVoiceKind(1);
    KELD_LOG(kKeldInfo, "iKeldSenceType = %d,change g_voipkind = %d\n", kVoiceChatScene, 1);
  }
  if (!buffer || pin != 0) return false;
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) {
    stat->facts.prepInMs = stat->MsSinceTopologyCreated();
  }
  if (input_->count >= kInputQueueFrames) input_->Pop();
  const bool open = micOpen_.load();
  input_->Push(buffer, open);

  if ((buffer->flags & DBF_TYPE_CHANGED) && buffer->strmType()) {
    work_.reset();
    CPCMStrmType::CreateCopy(&work_, buffer->strmType());
    const PcmFormat f = WorkFormat();
    KELD_LOG(kKeldInfo, "[Info][CPrep]: New Format: %d -- %d\n", f.sampleRate, f.channels);
    Configure();
    typeSent_ = false;
  }
  if (initialGainDb_ != usedInitialDb_ || maxGainDb_ != usedMaxDb_) {
    KELD_LOG(kKeldInfo, "[CPrep]: wrong set!! The settings must be set before start!!\n");
    KELD_LOG(kKeldInfo, "[CPrep]: fst:%f->%f\n", usedInitialDb_, initialGainDb_);
    KELD_LOG(kKeldInfo, "[CPrep]: max:%f->%f\n", usedMaxDb_, maxGainDb_);
    usedInitialDb_ = initialGainDb_;
    usedMaxDb_ = maxGainDb_;
    normB_->config.initialGainDb = usedInitialDb_;
    normB_->config.maxGainDb = usedMaxDb_;
    VolNorm_InitInternal(normB_.get());
  }
  if (buffer->flags & DBF_EOS) {
    voiceActive_ = true;
    ReloadHangover();
    return false;
  }
  const uint32_t bytes = FrameBytes();
  if (!work_ || buffer->length() != bytes || !buffer->data() || bytes > kMaxFrameBytes) {
    KELD_LOG(kKeldInfo, "[Info]buf %p,len %d is may be wrong\n", static_cast<void*>(buffer),
             buffer->length());
    return false;
  }
  *frame = reinterpret_cast<int16_t*>(buffer->data());
  *frameBytes = bytes;
  *format = WorkFormat();
  *micOpen = open;
  return true;
}

void CPrep::Process(int16_t* frame, int32_t n) {
  const bool agc = agc_.load();
  const bool effective = agc || VoiceKind() == 1;
  const bool vad = vad_.load();
  normA_->config.mode = devVolMode_.load() && agc ? kGainModeDigital : kGainModeAnalysis;
  if (leadingSilence_ >= 0 && leadingSilence_ < kLeadingSilenceLimit) {
    const bool silent = std::all_of(frame, frame + n, [](int16_t s) { return s == 0; });
    leadingSilence_ = silent ? leadingSilence_ + 1 : -1;
  }
  if (!vad && !agc && !effective) {
    voiceActive_ = true;
    ReloadHangover();
    return;
  }
  if (vad) ++vadFrames_;
  const bool keep = keepProcessed_.load() != 0;
  if (!keep) std::memcpy(copyBeforeAgc_, frame, sizeof(int16_t) * n);
  std::memcpy(copyIn_, frame, sizeof(int16_t) * n);
  VolNorm_ProcessFrame(normA_.get(), frame, n, frame, &paramsA_, &resultA_);
  if (!effective && vad) {
    VolNorm_ProcessFrame(normB_.get(), frame, n, scratch_, &paramsB_, &resultB_);
  }
  if (effective) RunAgc(frame, n, keep ? nullptr : copyBeforeAgc_);
  if (VoiceKind() == 1) {
    VoiceDetectorResult r{};
    if (VoiceDetector_Process(detector_.get(), frame, n, &r) == 1) voiceHold_ = kVoiceHoldMs;
    voiceHold_ = std::max(0, voiceHold_ - kFrameMs);
  }
  if (!agc) {
    std::memcpy(frame, copyIn_, sizeof(int16_t) * n);
  } else if (VoiceKind() == 1) {
    RunVoiceKindLimiter(frame, n);
  }
  if (MarkerPresent("agcout")) DumpPcmIfEnabled(frame, 2, static_cast<uint32_t>(n), "agcout", 0);
  const bool active = DecideVoice(copyIn_, n);
  UpdateHangover(active);
  if (MarkerPresent("vadspeech") || MarkerPresent("vadnoise")) {
    DumpPcmIfEnabled(voiceActive_ ? frame : nullptr, 2, static_cast<uint32_t>(n), "vadspeech", 0);
    DumpPcmIfEnabled(voiceActive_ ? nullptr : frame, 2, static_cast<uint32_t>(n), "vadnoise", 0);
  }
}

void CPrep::RunAgc(int16_t* frame, int32_t n, const int16_t* restore) {
  CaptureSharedValues& shared = CaptureShared();
  shared.meterVolume.store(static_cast<float>(resultA_.deviceVolume) / kGainWordScale);
  shared.meterBoost.store(0.0f);
  publishedGain_ = static_cast<float>(resultB_.gainWord) / kGainWordScale;
  const float captureLevelDb = shared.captureLevelDb.load();
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) {
    stat->facts.agcDb[0] = 20.0f * std::log10(std::max(publishedGain_, 1e-9f));
    stat->facts.agcDb[1] = captureLevelDb;
    stat->facts.agcDb[2] = usedMaxDb_;
  }
  float levels[kDrcMaxFrames];
  agcStage_.inputGain[0] = publishedGain_;
  const int16_t* inputs[1] = {frame};
  Drc_Process(&agcStage_, inputs, n, frame, levels);
  const int32_t frames = n / std::max(agcStage_.channels, 1);
  if (publishedGain_ > 1.0f && frames > 0) {
    double sum = 0;
    for (int32_t i = 0; i < std::min(frames, kDrcMaxFrames); ++i) sum += levels[i];
    paramsB_.inputLevel = static_cast<float>(sum / std::min(frames, kDrcMaxFrames));
  } else {
    paramsB_.inputLevel = kUnmeasuredDb;
  }
  expectedOutputDb_ =
      std::min(0.0f, 20.0f * std::log10(std::max(publishedGain_, 1e-9f)) + captureLevelDb);
  paramsB_.referenceLevel = expectedOutputDb_;
  const int32_t before = resultB_.gainWord;
  VolNorm_ProcessFrame(normB_.get(), frame, n, frame, &paramsB_, &resultB_);
  if (resultB_.gainWord != before) bChanges_ = std::min(bChanges_ + 1, kMaxChanges);
  LevelStats_Process(stats_.get(), frame, n);
  ++bFrames_;
  shared.meterDigitalGain.store(publishedGain_);
  if (restore) std::memcpy(frame, restore, sizeof(int16_t) * n);
}

void CPrep::RunVoiceKindLimiter(int16_t* frame, int32_t n) {
  const float speech = normB_->speechLevel;
  if (expectedOutputDb_ > -44.0f && speech < -6.0f && limiterCounter_ < kLimiterCounterCap) {
    ++limiterCounter_;
  }
  if (limiterCounter_ < kLimiterQuietFrames) {
    for (int32_t i = 0; i < n; ++i) frame[i] = static_cast<int16_t>(frame[i] * kLimiterCut);
    return;
  }
  if (static_cast<uint32_t>(n) * 2 < kScene8StageMaxBytes) {
    const int16_t* inputs[1] = {frame};
    Drc_ProcessNoDelay(&scene8Stage_, inputs, n, frame);
  }
  if (speech > -4.0f) ++loudCount_;
  if (loudCount_ > kLimiterRaiseAfter && !limiterGainRaised_) {
    const PcmFormat f = WorkFormat();
    Drc_InitGain(&scene8Stage_, static_cast<int32_t>(f.sampleRate),
                 static_cast<int32_t>(f.channels), kLimiterRaisedGain);
    limiterGainRaised_ = true;
  }
  if (limiterGainRaised_ && speech > -3.0f) {
    ++louderCount_;
    if (louderCount_ > kLimiterResetAfter) limiterCounter_ = -1;
  }
}

bool CPrep::DecideVoice(const int16_t* original, int32_t n) {
  const PcmFormat f = WorkFormat();
  if (VoiceKind() == 1) return voiceHold_ > 0 && resultB_.voice != 0;
  if (f.sampleRate == 48000 && f.channels == 2 && capAgc_) {
    int16_t low[kMaxFrameBytes / 2 / kDecimation];
    int32_t m = 0;
    for (int32_t i = 0; i < n; i += 2 * kDecimation) low[m++] = original[i];
    return capAgc_->Process(low, m, low) != 0;
  }
  return resultB_.voice != 0;
}

void CPrep::UpdateHangover(bool active) {
  if (!vad_.load() || active) {
    voiceActive_ = true;
    ReloadHangover();
  } else if (hangover_ > 0 && --hangover_ == 0) {
    voiceActive_ = false;
    if (CKELDDataObserver* observer = CKELDDataObserver::GetInstanceIfCreated()) {
      if (!observer->DelayDisableBitStream()) {
        KELD_LOG(kKeldInfo, "CKELDDataObserver [%s]  %s", __func__, "true");
      }
      observer->SetDelayDisableBitStream(true);
    }
  }
  speechFrames_ += voiceActive_ ? 1 : 0;
}

void CPrep::ReportVoice(int32_t value) {
  if (CParCtx* ctx = context()) ctx->Notify(kVoiceActivityEvent, static_cast<uintptr_t>(value), 0);
}

void CPrep::EndTalk() {
  if (!talking_) return;
  talking_ = false;
  talkMs_ += NowMs() - talkStartMs_;
}

int32_t CPrep::SendFrame(CDatBuf* frame, CDatBuf* out) {
  frame->CopyTo(out);
  if (!typeSent_ && work_) {
    typeSent_ = true;
    out->SetStrmType(work_.get());
    out->flags |= DBF_TYPE_CHANGED;
    const PcmFormat f = WorkFormat();
    KELD_LOG(kKeldInfo, "Update strmType sr = %d ch = %d\n", f.sampleRate, f.channels);
  }
  return keld::kOk;
}

int32_t CPrep::ProcessOutput(uint32_t pin, CDatBuf* out) {
  if (pin != 0) return keld::kInvalidArgument;
  ScopedLock hold(lock_);
  if (input_->count == 0 || !out) return keld::kNeedInput;
  const bool open = micOpen_.load();
  const uint32_t bytes = FrameBytes();
  if (voiceActive_ && open && VoiceKind() == 1 && backup_->count > 0) {
    KELD_LOG(kKeldInfo, "vad vad output backup packet size:%d \n", backup_->count);
    AVScopePtr<CDatBuf> held = backup_->Pop();
    if (held->length() != bytes || !held->data()) {
      KELD_LOG(kKeldInfo, "[Info]buf %p,len %d is may be wrong\n", static_cast<void*>(held.get()),
               held->length());
      return keld::kNeedInput;
    }
    if (!fadeInDone_) {
      fadeInDone_ = true;
      auto* s = reinterpret_cast<int16_t*>(held->data());
      const PcmFormat f = WorkFormat();
      const int32_t ch = static_cast<int32_t>(std::max(f.channels, 1u));
      const int32_t frames = static_cast<int32_t>(bytes / 2) / ch;
      const int32_t half = frames / 2;
      for (int32_t k = 0; k < half; ++k) {
        const float g = half > 1 ? static_cast<float>(k) / static_cast<float>(half - 1) : 1.0f;
        for (int32_t c = 0; c < ch; ++c) s[k * ch + c] = static_cast<int16_t>(s[k * ch + c] * g);
      }
    }
    return SendFrame(held.get(), out);
  }

  bool processed = false;
  AVScopePtr<CDatBuf> frame = input_->Pop(&processed);
  const bool hasAudio =
      processed && frame->data() && frame->length() == bytes && !(frame->flags & DBF_EOS);
  if (hasAudio) {
    auto* s = reinterpret_cast<int16_t*>(frame->data());
    const PcmFormat f = WorkFormat();
    if (f.sampleRate != digitalFormat_.sampleRate || f.channels != digitalFormat_.channels) {
      digitalFormat_ = f;
    }
    digitalVolume_.Process(digitalFormat_, s, static_cast<int32_t>(bytes / 2), s, digitalGain_);
  }
  // A frame captured while the microphone was closed never leaves with its data.
  if (voiceActive_ && open && processed) {
    if (notifyState_ != 1) {
      notifyState_ = 1;
      KELD_LOG(kKeldInfo, "VAD Voice [%s] Detected\n", "Active");
      ReportVoice(1);
      talking_ = true;
      talkStartMs_ = NowMs();
      stillActive_ = kStillActiveFrames;
    }
    if (--stillActive_ < 0) {
      ReportVoice(2);
      stillActive_ = kStillActiveFrames;
    }
    return SendFrame(frame.get(), out);
  }
  CKELDDataObserver* observer = CKELDDataObserver::GetInstanceIfCreated();
  const uint32_t allowed = VoiceKind() == 1 ? kDelayedSilentFramesVoiceKind : kDelayedSilentFrames;
  const bool wholeFrame = frame->data() && frame->length() == bytes && !(frame->flags & DBF_EOS);
  // While the observer delays its switch-off, frames leave as silence, whatever was captured.
  if (observer && observer->DelayDisableBitStream() && resumeCount_ < allowed && wholeFrame) {
    backup_->Clear();
    SendFrame(frame.get(), out);
    std::memset(out->data(), 0, out->length());
    if (++resumeCount_ >= allowed) {
      observer->SetDelayDisableBitStream(false);
      resumeCount_ = 0;
      KELD_LOG(kKeldInfo, "DelayDisableBitStream End\n");
    }
    return keld::kOk;
  }
  if (VoiceKind() == 1 && open && hasAudio) {
    if (backup_->count >= kBackupFrames) backup_->Pop();
    backup_->Push(frame.get(), true);
    fadeInDone_ = false;
  }
  if (notifyState_ != 2) {
    notifyState_ = 2;
    KELD_LOG(kKeldInfo, "VAD Voice [%s] Detected\n", "Inactive");
    ReportVoice(0);
    EndTalk();
  }
  frame->CopyProperties(out);
  out->flags |= DBF_EOS;
  out->SetLength(0);
  return keld::kOk;
}

int32_t CPrep::AgcStateCode(float* snapshot, float* live) const {
  const bool snapFull = Full(*snapshot_), liveFull = Full(*stats_);
  *snapshot = snapFull ? Estimate(*snapshot_) : 0.0f;
  *live = liveFull ? Estimate(*stats_) : 0.0f;
  if (bFrames_ == 0 && agc_.load()) {
    if (!snapFull || !liveFull) return OnlySilenceSeen() ? 3 : 2;
    return 1;
  }
  if (!snapFull && !liveFull) return OnlySilenceSeen() ? 8 : 7;
  if (snapFull && !liveFull) return 4;
  if (!snapFull) return 10;
  return 6;
}

int32_t CPrep::GetAgcInfo(const char* block, void* record, int32_t size) {
  if (!block || !record) return 0;
  ScopedLock hold(lock_);
  if (!std::strcmp(block, "AGCinfo") && size == static_cast<int32_t>(sizeof(PrepAgcInfo))) {
    PrepAgcInfo info{};
    float snapshot = 0, live = 0;
    info.stateCode = AgcStateCode(&snapshot, &live);
    info.snapshotLevel = static_cast<int32_t>(snapshot * 100.0f);
    info.liveLevel = static_cast<int32_t>(live * 100.0f);
    info.initialGain = static_cast<int32_t>(initialGainDb_);
    info.maxGain = static_cast<int32_t>(maxGainDb_);
    info.packed = static_cast<int32_t>((static_cast<uint32_t>(info.stateCode) << 24) +
                                       ((static_cast<uint32_t>(info.initialGain) & 0xFF) << 16) +
                                       (static_cast<uint32_t>(info.maxGain) & 0xFF));
    std::memcpy(record, &info, sizeof(info));
    return 1;
  }
  if (!std::strcmp(block, "VADinfo") && size == static_cast<int32_t>(sizeof(PrepVadInfo))) {
    PrepVadInfo info{};
    if (!vad_.load()) {
      info = {0, vadFrames_ ? 8 : 9};
    } else {
      info.speechShare =
          vadFrames_
              ? static_cast<int32_t>(static_cast<uint64_t>(speechFrames_) * 10000 / vadFrames_)
              : 0;
      info.stateCode = 3;
    }
    std::memcpy(record, &info, sizeof(info));
    return 1;
  }
  return 0;
}

int32_t CPrep::GetDspVersion(char* text1, char* text2, int32_t length, PrepLevelRecord* levels) {
  const auto copy = [length](char* dst, const char* src) {
    if (!dst || length < 1) return;
    std::strncpy(dst, src, static_cast<size_t>(length) - 1);
    dst[length - 1] = '\0';
  };
  copy(text1, "DSP1.0");
  copy(text2, "PESV1.0");
  if (!levels) return 0;
  ScopedLock hold(lock_);
  const auto fill = [](PrepLevelSet* set, const LevelStats& s) {
    set->level = Estimate(s);
    set->grade = LevelToGrade(set->level);
    set->floor = -150.0f;
    set->zero = 0.0f;
  };
  if (agc_.load() && bFrames_ == 0 && Full(*snapshot_) && Full(*stats_)) {
    fill(&levels->first, *snapshot_);
    fill(&levels->second, *stats_);
    levels->initialGain = initialGainDb_;
    levels->maxGain = maxGainDb_;
    levels->keepProcessed = static_cast<float>(keepProcessed_.load());
    levels->unity[0] = levels->unity[1] = 1.0f;
    return 2;
  }
  if (Full(*snapshot_)) {
    fill(&levels->first, *snapshot_);
    levels->unity[0] = levels->unity[1] = 1.0f;
    return 1;
  }
  if (OnlySilenceSeen()) {
    levels->first.grade = 5.678f;
    levels->first.zero = 5.678f;
  }
  return 0;
}
