/*
 * ProcessOutput drives the work: it pulls a frame into each bound channel, gathers those that
 * convert to exactly one mix frame, mixes them, and lets the taps, the level meter and the noise
 * generator work on the same buffer in place. Format changes are settled lazily: SetOutputType,
 * SetInputCount and StartParser raise formatChanged_, and the next ProcessOutput rebuilds the mix
 * format, limiter state and output type before it touches a sample. If mix and output formats
 * differ, the frame is built in outputArea_ and converted into the caller's buffer last. The
 * published level and the log counters are file globals, shared by all mixers.
 */
#include "audio/nodes/mixer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/graph/dump.h"
#include "audio/graph/log.h"
#include "audio/graph/os_version.h"
#include "audio/graph/result.h"
#include "audio/graph/trace_line.h"
#include "audio/monitor/data_observer.h"
#include "audio/monitor/engine_stat.h"
#include "platform/os/clock.h"

namespace {

constexpr const char* kDspBlock = "DSP1.0";
constexpr int32_t kLookAheadFrames = 10;
constexpr float kLevelFactor = 0.5f;
constexpr float kLevelReleaseMs = 300.0f;
constexpr float kLevelStartDb = -150.0f;
constexpr uint32_t kXpPreferredRateHz = 44100;
constexpr int32_t kVistaMajorVersion = 6;
// The largest mix frame: 20 ms of 48000 Hz stereo.
constexpr uint32_t kMaxMixSamples = 1920;

// Frames whose converted size is not a mix frame: logged at their 1st, 11th and 21st, counted
// up to 200; the count restarts after 500 good frames.
constexpr uint32_t kWrongSizeWrap = 200;
constexpr uint32_t kWrongSizeLogUntil = 21;
constexpr uint32_t kWrongSizeLogEvery = 10;
constexpr uint32_t kGoodFramesReset = 500;

std::atomic<uint32_t> g_wrongSizeFrames{0};
std::atomic<uint32_t> g_goodFrames{0};
// Failed reads of the host's play audio, shared by every mixer.
std::atomic<uint32_t> g_mixToPlayFailures{0};
constexpr uint32_t kMixToPlayFailuresPerLog = 100;
constexpr uint32_t kMixBits = 16;
using audio_param = CKELDDataInterface::audio_param;
std::atomic<float> g_outputLevelDb{0.0f};

}  // namespace

// A relaxed load is enough because the float stands alone. It reads 0.0 until a mixer has
// published a frame; after that the last writer wins.
float MixerOutputLevelDb() { return g_outputLevelDb.load(std::memory_order_relaxed); }

// Mix and output formats start equal at 48000 Hz stereo. The closing SetInputCount raises the
// count from 0 to 6, so it gets past its same-count test and binds the first channels; StartParser
// binds them again with the sink of that moment.
CMix::CMix() : CParserBase("mix") {
  ByteFifo_Alloc(&outputArea_, kOutputBlockBytes);
  Drc_ClearState(&mixing_);
  LevelDetector_Init(&levelDetector_, kLevelStartDb, 2, 48000, kLevelFactor, kLevelReleaseMs);
  MakeType(output_, &outputType_);
  postConverter_.SetFormat(mix_.rate, mix_.channels, output_.rate, output_.channels);
  OSVersionInfo os;
  if (GetOSVersionInfo(&os) == 0) {
    // The division drops the last four digits: a version of 10060001 gives 1006 - 1000 = 6, which
    // is not below kVistaMajorVersion, while 10050001 gives 5 and sets windowsXp_. If the query
    // fails, the flag stays false.
    const int32_t major = static_cast<int32_t>(os.version / 10000) - 1000;
    windowsXp_ = major < kVistaMajorVersion;
  }
  SetInputCount(kDefaultInputs);
}

CMix::~CMix() { ByteFifo_Free(&outputArea_); }

// Replaces *out only on success, so a caller keeps its earlier type when creation fails. The cause
// is folded into kOutOfMemory, and kErrorTypeFailed stays set from then on, since nothing clears
// it.
int32_t CMix::MakeType(MixFormat format, AVScopePtr<CParStrmType>* out) {
  AVScopePtr<CPCMStrmType> t;
  const int32_t r = CPCMStrmType::CreatePCM(&t, format.rate, format.channels, 16, kFrame20msUnits);
  if (r != keld::kOk || !t) {
    errorFlags_ |= kErrorTypeFailed;
    return keld::kOutOfMemory;
  }
  *out = std::move(t);
  return keld::kOk;
}

int32_t CMix::GetInPinCount(uint32_t* count) {
  if (!count) return keld::kNullPointer;
  *count = static_cast<uint32_t>(inputCount_);
  return keld::kOk;
}

int32_t CMix::GetOutPinCount(uint32_t* count) {
  if (!count) return keld::kNullPointer;
  *count = 1;
  return keld::kOk;
}

int32_t CMix::GetInputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) {
  if (pin >= static_cast<uint32_t>(inputCount_) || !out) return keld::kInvalidArgument;
  if (index >= kMixInputFormatCount) return keld::kNoMoreItems;
  return MakeType(kMixInputFormats[index], out);
}

int32_t CMix::SetInputType(uint32_t pin, CParStrmType* type) {
  if (pin >= static_cast<uint32_t>(inputCount_)) return keld::kInvalidArgument;
  if (!type || type->GetAudioFormatPtr()->sampleRate == 0) {
    formatChanged_ = true;
    return keld::kOk;
  }
  const AudioFormat& f = *type->GetAudioFormatPtr();
  const MixFormat format{f.sampleRate, f.channels};
  if (!IsMixInputFormat(format)) return keld::kGenericError;
  channels_[pin].SetInputFormat(format);
  return keld::kOk;
}

int32_t CMix::GetOutputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) {
  if (pin != 0 || !out) return keld::kInvalidArgument;
  if (index >= kMixOutputFormatCount) return keld::kNoMoreItems;
  return MakeType(kMixOutputFormats[index], out);
}

int32_t CMix::SetOutputType(uint32_t pin, CParStrmType* type) {
  if (pin != 0) return keld::kInvalidArgument;
  // Raised before the checks, so even a refused or empty type makes the next frame ask the
  // downstream node again.
  formatChanged_ = true;
  if (!type || type->GetAudioFormatPtr()->sampleRate == 0) return keld::kOk;
  const AudioFormat& f = *type->GetAudioFormatPtr();
  const MixFormat format{f.sampleRate, f.channels};
  if (!IsMixOutputFormat(format)) return keld::kGenericError;
  // Provisional: the forced recalculation looks at the types downstream accepts and may overrule
  // this. If it arrives at the same format, no type change is flagged on the buffer.
  output_ = format;
  if (MakeType(output_, &outputType_) != keld::kOk) return keld::kOutOfMemory;
  LogElement trace(__LINE__, this, "Mix");
  trace.AppendU32(&output_.rate, "m_nOutSr");
  trace.AppendU32(&output_.channels, "m_nOutCh");
  trace.print();
  return keld::kOk;
}

// The mixer pulls on both sides.
static int32_t EnumPullOnly(uint32_t index, uint32_t* mode) {
  if (!mode) return keld::kNullPointer;
  if (index != 0) return keld::kNoMoreItems;
  *mode = PAR_STRM_MODE_PULL;
  return keld::kOk;
}

int32_t CMix::EnumInStrmMode(uint32_t, uint32_t index, uint32_t* mode) {
  return EnumPullOnly(index, mode);
}

int32_t CMix::EnumOutStrmMode(uint32_t, uint32_t index, uint32_t* mode) {
  return EnumPullOnly(index, mode);
}

int32_t CMix::SetInStrmMode(uint32_t, uint32_t mode) {
  return mode == PAR_STRM_MODE_PULL ? keld::kOk : keld::kGenericError;
}

int32_t CMix::SetOutStrmMode(uint32_t, uint32_t mode) {
  return mode == PAR_STRM_MODE_PULL ? keld::kOk : keld::kGenericError;
}

int32_t CMix::GetInAllocProps(uint32_t pin, AllocProps* out) {
  if (pin >= static_cast<uint32_t>(inputCount_) || !out) return keld::kInvalidArgument;
  *out = {1, kInputBlockBytes, 0};
  return keld::kOk;
}

int32_t CMix::GetOutAllocProps(uint32_t pin, AllocProps* out) {
  if (pin != 0 || !out) return keld::kInvalidArgument;
  *out = {1, kOutputBlockBytes, 0};
  return keld::kOk;
}

void CMix::SetInputCount(int32_t count) {
  // The pins are fixed records: a larger count would address inputs that do not exist.
  if (count < 0) count = 0;
  if (count > kMaxInputs) count = kMaxInputs;
  // With an unchanged count nothing is reset or bound again, and no recalculation is forced.
  if (count == inputCount_) return;
  inputCount_ = count;
  for (CMixChannel& c : channels_) c.Reset();
  for (int32_t i = 0; i < inputCount_; ++i) channels_[i].Bind(i, notify());
  formatChanged_ = true;
  LogElement trace(__LINE__, this, "Mix");
  trace.AppendInt(&inputCount_, "m_nStrmCnt");
  trace.print();
}

int32_t CMix::SetDspParam(const char* block, const char* name, float value, int32_t intValue) {
  if (!block || !name || std::strcmp(block, kDspBlock) != 0) return 0;
  if (std::strcmp(name, "postAGCmoddB") == 0) {
    postAgcModDb_ = value;
    postAgcModValue_ = intValue;
  } else if (std::strcmp(name, "weights") == 0) {
    // Turns decibels into a whole percentage, cut toward zero: 0 dB gives 100, and -6 dB gives
    // 10^-0.3 * 100 = 50.1, stored as 50. ProcessOutput notices the new value by comparing it with
    // currentVolume_.
    requestedVolume_.store(static_cast<int32_t>(std::pow(10.0, value / 20.0) * 100.0),
                           std::memory_order_relaxed);
  } else if (std::strcmp(name, "dtxcng") == 0) {
    dtxCng_ = value;
  } else if (std::strcmp(name, "grcng") == 0) {
    generatorLevel_.store(value, std::memory_order_relaxed);
  } else if (std::strcmp(name, "howlingOn") != 0) {
    return 0;
  }
  return 1;
}

void CMix::RefreshAcceptedTypes() {
  for (AVScopePtr<CParStrmType>& t : accepted_) t.reset();
  acceptedCount_ = 0;
  CParserNotify* sink = notify();
  if (!sink) return;
  while (acceptedCount_ < kMaxAcceptedTypes) {
    AVScopePtr<CParStrmType> t;
    // acceptedCount_ doubles as the index asked for and moves on only after a type is stored. The
    // list therefore has no null entries, which CalcMixAndOutFormat relies on when it dereferences
    // each one.
    if (sink->GetDownstreamInputType(0, acceptedCount_, &t) != keld::kOk || !t) break;
    accepted_[acceptedCount_++] = std::move(t);
  }
}

int32_t CMix::StartParser() {
  RefreshAcceptedTypes();
  running_ = true;
  formatChanged_ = true;
  for (int32_t i = 0; i < inputCount_; ++i) channels_[i].Bind(i, notify());
  KELD_LOG(kKeldInfo, "[INFO][MIX] StartParser: %d inputs, mix [sr=%u, ch=%u]\n", inputCount_,
           mix_.rate, mix_.channels);
  return keld::kOk;
}

int32_t CMix::StopParser() {
  running_ = false;
  return keld::kOk;
}

void CMix::ConfigureMixing() {
  DrcState& s = mixing_;
  s.channels = static_cast<int32_t>(mix_.channels);
  s.sampleRate = static_cast<int32_t>(mix_.rate);
  s.saturateOnly = 0;
  s.inputCount = inputCount_;
  s.levelMode = kDrcLevelModeNormal;
  s.preset = 0;
  // Snapshot of the requested volume. ProcessOutput compares the two, so a change of the weights
  // brings one recalculation, and a write that comes later is caught at the next frame.
  currentVolume_ = requestedVolume_.load(std::memory_order_relaxed);
  for (float& gain : s.inputGain) gain = 0.0f;
  // All slots get the same gain, a volume of 50 giving 0.5, so it does not matter that
  // CollectInputs packs the ready inputs to the front.
  for (int32_t i = 0; i < kMaxInputs; ++i)
    s.inputGain[i] = static_cast<float>(currentVolume_) / 100;
  s.curveRate = s.sampleRate;
  s.curveChannels = s.channels;
  s.detector.sampleRate = s.sampleRate;
  s.detector.channels = s.channels;
  Drc_SetCurvePresetA(&s);
  Drc_BuildGainCurve(&s);
  LevelDetector_Init(&s.detector);
  s.delayChannels = s.channels;
  s.delayRate = s.sampleRate;
  s.delayFrames = kLookAheadFrames;
  s.delayLength = kLookAheadFrames * s.channels;
  frameBytes_ = mix_.FrameBytes();
}

// Called after the pulls, because only channels that hold a frame take part in the choice. The
// search starts from mix_, so a 16000 Hz mono input leaves the initial 48000 Hz stereo as it is,
// and its channel converts up instead.
bool CMix::CalcMixAndOutFormat() {
  const bool forced = formatChanged_;
  MixFormat candidate = mix_;
  for (int32_t i = 0; i < inputCount_; ++i) {
    if (!channels_[i].holding()) continue;
    const MixFormat in = channels_[i].inputFormat();
    if (in.rate > candidate.rate) {
      KELD_LOG(kKeldInfo,
               "CalcMixAndOutFormat, coming Type sr:%d, ch:%d , mix samplerate change from %d to "
               "%d \n",
               in.rate, in.channels, candidate.rate, in.rate);
      candidate.rate = in.rate;
    }
    if (in.channels > candidate.channels) {
      KELD_LOG(kKeldInfo,
               "CalcMixAndOutFormat, coming Type sr:%d, ch:%d , mix channel change from %d to %d "
               "\n",
               in.rate, in.channels, candidate.channels, in.channels);
      candidate.channels = in.channels;
    }
  }
  if (candidate.rate == 0) candidate.rate = mix_.rate;
  if (candidate.channels == 0) candidate.channels = mix_.channels;
  formatChanged_ = false;
  // The mix format never shrinks while the node lives.
  if (candidate.rate > mix_.rate) mix_.rate = candidate.rate;
  if (candidate.channels > mix_.channels) mix_.channels = candidate.channels;
  for (CMixChannel& c : channels_) c.SetMixFormat(mix_);

  ConfigureMixing();
  levelDetector_.channels = static_cast<int32_t>(mix_.channels);
  levelDetector_.sampleRate = static_cast<int32_t>(mix_.rate);
  levelDetector_.factor = kLevelFactor;
  levelDetector_.releaseMs = kLevelReleaseMs;
  LevelDetector_Init(&levelDetector_);

  MixFormat chosen = mix_;
  // After a mere volume change with equal formats, downstream is not asked and chosen stays mix_.
  if (!(mix_ == output_) || forced) {
    RefreshAcceptedTypes();
    MixFormat accepted[kMaxAcceptedTypes];
    size_t count = 0;
    for (uint32_t i = 0; i < acceptedCount_; ++i) {
      const AudioFormat& f = *accepted_[i]->GetAudioFormatPtr();
      accepted[count++] = {f.sampleRate, f.channels};
    }
    // On Windows before Vista the preference is 44100 Hz while the mix keeps its own rate, so a
    // match there brings post conversion, for example 48000 to 44100.
    const MixFormat preferred{windowsXp_ ? kXpPreferredRateHz : mix_.rate, mix_.channels};
    chosen = ChooseMixOutputFormat(accepted, count, preferred);
  }
  AVScopePtr<CParStrmType> type;
  if (MakeType(chosen, &type) == keld::kOk) outputType_ = std::move(type);
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) {
    stat->onReportPCMStrmType(kPcmPointMixer, chosen.rate, chosen.channels);
  }
  postConversion_ = !(chosen == mix_);
  if (postConversion_) {
    // This also runs after a volume change; giving the converter the same pair again keeps its
    // filter history, so the sound runs on without a break.
    postConverter_.SetFormat(mix_.rate, mix_.channels, chosen.rate, chosen.channels);
    KELD_LOG(kKeldInfo, "[INFO][MIX] m_oPostProc: [sr:%d, ch:%d] -> [sr:%d, ch:%d]", mix_.rate,
             mix_.channels, chosen.rate, chosen.channels);
  }
  if (chosen == output_) return false;
  output_ = chosen;
  KELD_LOG(kKeldInfo, "[MIX]: channel mix Format [sr=%d, ch=%d], out Format [sr=%d, ch=%d]\n",
           mix_.rate, mix_.channels, output_.rate, output_.channels);
  return true;
}

void CMix::ReleasePulledFrames() {
  for (CMixChannel& c : channels_) c.ReleaseFrame();
}

// Packs the usable frames at the front of inputs, so a position there is not a pin number: with
// pins 0 and 2 ready, pin 2 sits at index 1.
int32_t CMix::CollectInputs(const int16_t** inputs, uint32_t frameBytes) {
  int32_t ready = 0;
  for (int32_t i = 0; i < inputCount_; ++i) {
    if (!channels_[i].holding()) continue;
    uint32_t bytes = 0;
    const int16_t* converted = channels_[i].ConvertHeld(&bytes);
    if (!converted) continue;
    if (bytes == frameBytes) {
      inputs[ready++] = converted;
      // fetch_add returns the count before the addition, so the restart comes with the 501st good
      // frame. Wrong frames in between do not set this count back.
      if (g_goodFrames.fetch_add(1, std::memory_order_relaxed) + 1 > kGoodFramesReset) {
        g_goodFrames.store(0, std::memory_order_relaxed);
        g_wrongSizeFrames.store(0, std::memory_order_relaxed);
      }
      continue;
    }
    const uint32_t wrong = g_wrongSizeFrames.load(std::memory_order_relaxed);
    // wrong is the number of earlier bad frames: 0, 10 and 20 pass the test, and the limit of 21
    // stops 30 and beyond.
    if (wrong < kWrongSizeLogUntil && wrong % kWrongSizeLogEvery == 0) {
      KELD_LOG(kKeldWarning,
               "[WARNING] MixProcess -- the real size( %d ) is not equal to the expected size( %d "
               "), %lu.\n",
               bytes, frameBytes, static_cast<unsigned long>(SystemClock().NowMs()));
    }
    g_wrongSizeFrames.store(wrong + 1 > kWrongSizeWrap ? 0 : wrong + 1, std::memory_order_relaxed);
  }
  return ready;
}

void CMix::DumpInputs(const int16_t* const* inputs, int32_t count, uint32_t frameBytes) {
  if (!IsDumpEnabled("mixin")) return;
  char prefix[kDumpNameChars + 1];
  if (!GetDumpFolderPrefix(prefix, sizeof(prefix))) return;
  for (int32_t k = 0; k < count; ++k) {
    char path[kDumpNameChars + 1];
    const int n = std::snprintf(path, sizeof(path), "%smixin%d", prefix, k);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(path)) return;
    WritePcmDump(inputs[k], sizeof(int16_t), frameBytes / 2, path, 0);
  }
}

// Borrows a buffer from the output pin's allocator to read the source into; AVScopePtr lets go of
// it on every return path. When no frame can be read, the mix is left as it was.
int32_t CMix::MixInSource(CKELDDataObserver* observer, int32_t src, CLimiterProcessor& limiter,
                          int16_t* mix, uint32_t frameBytes) {
  AVScopePtr<CDatBuf> scratch;
  if (!notify() || notify()->AllocOutBuf(0, &scratch) != keld::kOk || !scratch ||
      scratch->capacity() < frameBytes) {
    return keld::kGenericError;
  }
  auto* frame = reinterpret_cast<int16_t*>(scratch->data());
  const audio_param ap{mix_.rate, mix_.channels, kMixBits};
  if (src == eSrcSyncMixtoPlay) {
    // This source is filled in place with no success check, so the buffer starts as silence and
    // untouched samples add nothing.
    std::memset(frame, 0, frameBytes);
    observer->UserDefinedVoiceDispose(src, frame, frameBytes, &ap);
  } else if (observer->ReadData(src, frame, frameBytes, &ap) != 0) {
    if (src == eMixToPlay && observer->isEnabled(eMixToPlay)) {
      const uint32_t failed = g_mixToPlayFailures.fetch_add(1, std::memory_order_relaxed) + 1;
      if (failed % kMixToPlayFailuresPerLog == 0) {
        KELD_LOG(kKeldInfo, "can not get mix to send data,outdev pull mixtoplay data %d\n", failed);
      }
    }
    return keld::kGenericError;
  }
  const PcmFormat format{mix_.rate, mix_.channels, kMixBits};
  // The mix is both an input and the destination. Each source brings its own limiter, so the state
  // of one does not leak into another; the last argument counts samples, 3840 bytes being 1920.
  return limiter.Process(format, frame, mix, mix, static_cast<int32_t>(frameBytes / 2));
}

// The order decides what each tap hears: ePlay and eSrcSyncPlay get the voice before the mute,
// while eSrcSyncSpeaker comes last and gets the voice after the mute, together with the play-side
// sources.
void CMix::ApplyPlaybackTaps(int16_t* mix, uint32_t frameBytes) {
  CKELDDataObserver* observer = CKELDDataObserver::GetInstanceIfCreated();
  const audio_param ap{mix_.rate, mix_.channels, kMixBits};
  if (observer) {
    if (observer->isEnabled(ePlay)) observer->WriteData(ePlay, mix, frameBytes, &ap);
    if (observer->isEnabled(eSrcSyncPlay)) {
      observer->UserDefinedVoiceDispose(eSrcSyncPlay, mix, frameBytes, &ap);
    }
  }
  // The speaker switch silences the voice, not what the host or the loopback plays.
  if (outputMute_.load(std::memory_order_relaxed)) std::memset(mix, 0, frameBytes);
  // The return waits until here because the mute has to work without an observer too.
  if (!observer) return;
  if (observer->isEnabled(eMixToPlay)) {
    MixInSource(observer, eMixToPlay, mixToPlayLimiter_, mix, frameBytes);
  }
  if (observer->isEnabled(eSrcSyncMixtoPlay)) {
    MixInSource(observer, eSrcSyncMixtoPlay, syncMixToPlayLimiter_, mix, frameBytes);
  }
  // A source that is off reads nothing: no scratch frame is taken for it.
  if (observer->isEnabled(eLoopback))
    MixInSource(observer, eLoopback, loopbackLimiter_, mix, frameBytes);
  if (observer->isEnabled(eSrcSyncSpeaker)) {
    observer->UserDefinedVoiceDispose(eSrcSyncSpeaker, mix, frameBytes, &ap);
  }
}

void CMix::PublishLevel(const int16_t* mix, uint32_t frameBytes) {
  const auto samples = static_cast<int32_t>(frameBytes / 2);
  // Runs after the taps and before the noise: the level reflects the play-side sources and the
  // mute, but not the masking noise.
  g_outputLevelDb.store(LevelDetector_FrameMean(&levelDetector_, mix, samples),
                        std::memory_order_relaxed);
}

void CMix::AddMaskingNoise(int16_t* mix, uint32_t frameBytes) {
  const float level = generatorLevel_.load(std::memory_order_relaxed);
  // Exactly 0.0 means off, not a level of 0 dB.
  if (level == 0.0f) return;
  // Sets the generator up again only for a new level or mix format, so it otherwise runs on from
  // frame to frame. The starting format {0, 0} matches no real mix, which makes the first use
  // configure it.
  if (level != generatorConfiguredLevel_ || !(generatorFormat_ == mix_)) {
    generatorConfiguredLevel_ = level;
    generatorFormat_ = mix_;
    generator_.mode = kSignalSpeechNoise;
    generator_.levelDb = level;
    generator_.sampleRate = static_cast<int32_t>(mix_.rate);
    generator_.channels = static_cast<int32_t>(mix_.channels);
    SignalGen_SetLevel(&generator_);
  }
  SignalGen_Process(&generator_, mix, static_cast<int32_t>(frameBytes / 2), mix);
}

int32_t CMix::ProcessOutput(uint32_t pin, CDatBuf* out) {
  if (!out) return keld::kGenericError;
  bool changed = formatChanged_;
  for (int32_t i = 0; i < inputCount_; ++i) {
    if (channels_[i].bound())
      channels_[i].PullNextFrame(&changed, out->timeStamp, out->arrivalTime);
  }
  formatChanged_ = changed;
  bool outputChanged = false;
  if (formatChanged_ || requestedVolume_.load(std::memory_order_relaxed) != currentVolume_) {
    outputChanged = CalcMixAndOutFormat();
  }
  const uint32_t frameBytes = frameBytes_;
  // outputArea_.fill is not advanced in this class, so each frame overwrites the last one there.
  // Without post conversion the mix is built directly in the caller's buffer.
  uint8_t* area = postConversion_ ? outputArea_.data + outputArea_.fill : out->data();
  const uint32_t room = postConversion_ ? ByteFifo_Room(&outputArea_) : out->capacity();
  // Larger mix frames are refused here: 20 ms of 96000 Hz stereo would be 3840 samples against the
  // limit of 1920.
  if (!area || room < frameBytes || frameBytes / 2 > kMaxMixSamples) {
    ReleasePulledFrames();
    return keld::kGenericError;
  }
  auto* mix = reinterpret_cast<int16_t*>(area);
  // With no ready input this silence is the frame: the limiter is skipped, but the taps, the meter
  // and the noise still run.
  std::memset(mix, 0, frameBytes);

  const int16_t* inputs[kMaxInputs];
  const int32_t ready = CollectInputs(inputs, frameBytes);
  if (ready > 0) {
    DumpInputs(inputs, ready, frameBytes);
    // Only the first ready entries of inputs are set, so the limiter must not look at more.
    mixing_.inputCount = ready;
    Drc_Process(&mixing_, inputs, static_cast<int32_t>(frameBytes / 2), mix, nullptr);
    DumpPcmIfEnabled(mix, sizeof(int16_t), frameBytes / 2, "mixout", 0);
  }
  ApplyPlaybackTaps(mix, frameBytes);
  PublishLevel(mix, frameBytes);
  AddMaskingNoise(mix, frameBytes);

  if (!postConversion_) {
    out->SetLength(frameBytes);
    if (outputChanged) {
      out->flags |= DBF_TYPE_CHANGED;
      out->SetStrmType(outputType_.get());
    }
    return keld::kOk;
  }
  if (!out->data()) {
    formatChanged_ = outputChanged;
    return keld::kNoMoreItems;
  }
  if (outputChanged) {
    out->flags |= DBF_TYPE_CHANGED;
    out->SetStrmType(outputType_.get());
  }
  const uint32_t written = postConverter_.Convert(
      mix, frameBytes, reinterpret_cast<int16_t*>(out->data()), out->capacity());
  out->SetLength(written);
  return keld::kOk;
}
