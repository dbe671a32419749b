#include "audio/nodes/codec/auto_enc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "audio/codec/encoders/encoder_table.h"
#include "audio/graph/dump.h"
#include "audio/graph/engine_os.h"
#include "audio/graph/log.h"
#include "audio/graph/result.h"
#include "audio/monitor/engine_stat.h"

namespace {

constexpr uint32_t kMaxFramesPerPacket = 5;
// The codec's look-ahead is reported with this much more for the frame itself.
constexpr uint32_t kFrameMs = 20;
constexpr uint32_t kMeterPeriodFrames = 300;
constexpr uint32_t kMeterPeriods = 5;
constexpr const char* kDumpMarker = "KELD_DEBUG_ENCDUMP.config";
constexpr uint32_t kAllErrors = 0xFFFFFFFF;

bool HasAudioFormat(const CParStrmType* type) {
  return type && type->GetAudioFormatPtr()->sampleRate != 0;
}

// Types that gather several frames into one packet.
bool GathersFrames(uint32_t type) {
  switch (type) {
    case kStrmTypeSilk:
    case kStrmTypeECelt:
    case 0x100A:  // AAC-HE v2
    case 0x100B:  // AAC-HE v2, standard framing
    case 0x100C:  // AAC-LC, standard framing
    case kStrmTypeOpus:
      return true;
    default:
      return false;
  }
}

uint32_t Elapsed(uint32_t nowMs, uint32_t delayMs) { return nowMs > delayMs ? nowMs - delayMs : 0; }

}  // namespace

CAutoEnc::CAutoEnc(IClock& clock) : CXFormParserBase("AutoEnc"), clock_(clock) {}

CAutoEnc::~CAutoEnc() = default;

int32_t CAutoEnc::SetCodec(uint32_t type, bool any) {
  ScopedLock lock(settingsLock_);
  requestedType_ = type;
  anyType_ = any;
  settingsChanged_ = true;
  KELD_LOG(kKeldInfo, "%s %d\n", "CAutoEnc::SetCodec", static_cast<int32_t>(type));
  return keld::kOk;
}

int32_t CAutoEnc::SetFrameCount(uint32_t frames, bool fixed) {
  ScopedLock lock(settingsLock_);
  fixedFraming_ = fixed;
  settingsChanged_ = true;
  framesPerPacket_ = frames >= 1 && frames <= kMaxFramesPerPacket ? frames : kMaxFramesPerPacket;
  return keld::kOk;
}

void CAutoEnc::SetBitRate(bool automatic, uint32_t bitsPerSecond) {
  ScopedLock lock(settingsLock_);
  autoBitRate_ = automatic;
  bitRate_ = bitsPerSecond;
  settingsChanged_ = true;
}

void CAutoEnc::SetExpectedLoss(bool automatic, uint32_t percent) {
  ScopedLock lock(settingsLock_);
  autoLoss_ = automatic;
  expectedLoss_ = std::min<uint32_t>(percent, 100);
  settingsChanged_ = true;
}

void CAutoEnc::SetFecGroup(uint32_t groupData, uint32_t groupParity) {
  ScopedLock lock(settingsLock_);
  groupData_ = groupData;
  groupParity_ = groupParity;
  settingsChanged_ = true;
}

void CAutoEnc::EnableLevelReport(bool on) {
  ScopedLock lock(settingsLock_);
  levelReport_ = on;
}

int32_t CAutoEnc::SelectCodec() const {
  const CParStrmType* in = inputType();
  if (!HasAudioFormat(in)) {
    KELD_LOG(kKeldWarning, "[ERROR] CAutoEnc::SelectCodec CurrentInType null ptr");
    return -1;
  }
  const AudioFormat& f = *in->GetAudioFormatPtr();
  int32_t firstMatch = -1;
  for (int32_t i = 0; i < kEncoderRowCount; ++i) {
    const EncoderRow& r = EncoderTable()[i];
    if (r.rateHz != f.sampleRate || r.channels != f.channels) continue;
    if (firstMatch < 0) {
      firstMatch = i;
      if (anyType_) return i;
    }
    if (r.type == requestedType_) return i;
  }
  return firstMatch;
}

uint32_t CAutoEnc::FramesPerPacket() const {
  if (currentRow_ < 0) return 0;
  if (fixedFraming_ || !GathersFrames(EncoderTable()[currentRow_].type)) return 1;
  return framesPerPacket_;
}

int32_t CAutoEnc::BitRate(int32_t row) const {
  if (!autoBitRate_) return static_cast<int32_t>(bitRate_);
  return row >= 0 ? EncoderTable()[row].defaultBitRate : 0;
}

std::unique_ptr<CEncBase> CAutoEnc::CreateCodec(int32_t row) const {
  if (row < 0) return nullptr;
  auto codec = CreateEncoder(row);
  if (codec && stat_) {
    const EncoderRow& r = EncoderTable()[row];
    stat_->onReportEncCodecType(static_cast<int32_t>(r.type));
    stat_->onReportPCMStrmType(kPcmPointEncoderInput, r.rateHz, r.channels);
  }
  return codec;
}

void CAutoEnc::ApplySettings() {
  const int32_t bitRate = BitRate(currentRow_);
  codec_->SetBitRate(bitRate);
  if (stat_) stat_->SetEncoderBitRate(bitRate);
  // The codec words reach the codec only where it may gather frames.
  const bool gathers = currentRow_ >= 0 && !fixedFraming_ &&
                       (EncoderTable()[currentRow_].type == kStrmTypeSilk ||
                        EncoderTable()[currentRow_].type == kStrmTypeOpus);
  codec_->SetCodecWord1(gathers ? codecWord1_ : 1);
  codec_->SetCodecWord2(gathers ? codecWord2_ : 1);
  codec_->SetPacketSizeInband(FramesPerPacket());
  codec_->SetPacketRedundance(autoLoss_ ? 0 : expectedLoss_);
  const bool row = currentRow_ >= 0;
  codec_->SetBitRateEx(row ? groupData_ : 0, row ? groupParity_ : 0, bitRate);
  settingsApplied_ = true;
}

AVScopePtr<CParStrmType> CAutoEnc::OutputType() const {
  int32_t row = currentRow_ >= 0 ? currentRow_ : SelectCodec();
  const int32_t bitRate = BitRate(row);
  if (row < 0) row = 0;
  const EncoderRow& r = EncoderTable()[row];
  AVScopePtr<CParStrmType> type;
  CreateAudioStrmType(&type, r.type, r.rateHz, r.channels, r.bitsPerSample, r.frameDuration,
                      static_cast<uint32_t>(bitRate));
  return type;
}

int32_t CAutoEnc::EnumInputType(uint32_t index, AVScopePtr<CParStrmType>* out) {
  if (index >= static_cast<uint32_t>(kEncoderRowCount)) return keld::kNoMoreItems;
  const EncoderRow& r = EncoderTable()[index];
  AVScopePtr<CPCMStrmType> pcm;
  if (CPCMStrmType::CreatePCM(&pcm, r.rateHz, r.channels, r.bitsPerSample, r.frameDuration) !=
          keld::kOk ||
      pcm->Clone(out) != keld::kOk) {
    errorFlags_ |= static_cast<uint32_t>(keld::kOutOfMemory);
    return keld::kOutOfMemory;
  }
  return keld::kOk;
}

int32_t CAutoEnc::EnumOutputType(uint32_t index, AVScopePtr<CParStrmType>* out) {
  if (index != 0) return keld::kNoMoreItems;
  ScopedLock lock(settingsLock_);
  *out = OutputType();
  return *out ? keld::kOk : keld::kOutOfMemory;
}

int32_t CAutoEnc::CheckInputType(CParStrmType* type) {
  if (!HasAudioFormat(type)) return keld::kOk;
  if (type->IsAudioPcm()) {
    const AudioFormat& f = *type->GetAudioFormatPtr();
    for (const EncoderRow& r : EncoderTable()) {
      if (type->GetFrameDuration() == r.frameDuration && f.bitsPerSample == r.bitsPerSample &&
          f.channels == r.channels && f.sampleRate == r.rateHz) {
        return keld::kOk;
      }
    }
  }
  errorFlags_ = kAllErrors;
  return keld::kGenericError;
}

int32_t CAutoEnc::CheckOutputType(CParStrmType* type) {
  if (!HasAudioFormat(type)) return keld::kOk;
  ScopedLock lock(settingsLock_);
  int32_t row = currentRow_ >= 0 ? currentRow_ : SelectCodec();
  if (row < 0) row = 0;
  const EncoderRow& r = EncoderTable()[row];
  const AudioFormat& f = *type->GetAudioFormatPtr();
  if (type->GetCategory() == kStrmCatAudio && type->GetType() == r.type &&
      f.channels == r.channels && f.bitsPerSample == r.bitsPerSample && f.sampleRate == r.rateHz) {
    return keld::kOk;
  }
  return keld::kGenericError;
}

int32_t CAutoEnc::GetInAllocProps(uint32_t pin, AllocProps* out) {
  if (pin != 0 || !out) {
    errorFlags_ |= static_cast<uint32_t>(keld::kInvalidArgument);
    return keld::kInvalidArgument;
  }
  *out = AllocProps{.count = 1, .size = LargestPcmFrameBytes(), .flags = 0};
  return keld::kOk;
}

int32_t CAutoEnc::GetOutAllocProps(uint32_t pin, AllocProps* out) {
  if (pin != 0 || !out) {
    errorFlags_ |= static_cast<uint32_t>(keld::kInvalidArgument);
    return keld::kInvalidArgument;
  }
  *out = AllocProps{.count = 1, .size = LargestEncodedFrameBytes(), .flags = 0};
  return keld::kOk;
}

void CAutoEnc::OpenDump() {
  char marker[kDumpMarkerPathBytes];
  if (!GetDumpMarkerPath(kDumpMarker, marker) || !kybfile_open_read(marker)) return;
  dumpOn_ = true;
  int hour = 0, minute = 0, second = 0;
  engine_os::LocalTimeOfDay(&hour, &minute, &second);
  char name[64];
  std::snprintf(name, sizeof name, "plinth-%02d-%02d-%02d-encin.pcm", hour, minute, second);
  char path[kDumpMarkerPathBytes];
  if (GetDumpFilePath(name, path, sizeof path)) {
    dump_.reset(engine_os::OpenFile(path, "wb"));
  }
  if (!dump_) KELD_LOG(kKeldInfo, "[Error][CAutoEnc]open dump file fail~ \n");
}

int32_t CAutoEnc::StartParser() {
  OpenDump();
  stat_ = CKELDEngineStat::GetInstance();
  std::unique_ptr<CEncBase> old;
  ScopedLock lock(settingsLock_);
  settingsChanged_ = false;
  currentRow_ = SelectCodec();
  old = std::exchange(codec_, CreateCodec(currentRow_));
  codecChanged_ = true;
  if (!codec_) {
    errorFlags_ = kAllErrors;
    return keld::kGenericError;
  }
  ApplySettings();
  outputPending_ = false;
  eosPending_ = false;
  return keld::kOk;
}

int32_t CAutoEnc::StopParser() {
  std::unique_ptr<CEncBase> codec;
  {
    ScopedLock lock(settingsLock_);
    codec = std::move(codec_);
    currentRow_ = -1;
  }
  if (codec) codecStatus_ |= codec->GetStatus();
  dump_.reset();
  dumpOn_ = false;
  return keld::kOk;
}

void CAutoEnc::MeterFrame(const int16_t* samples, uint32_t count) {
  int16_t peak = 0;
  for (uint32_t i = 0; i < count; ++i) {
    peak = static_cast<int16_t>(std::max<int32_t>(peak, std::min(std::abs(samples[i]), 32767)));
  }
  meterPeaks_[meterPeriod_] = std::max(meterPeaks_[meterPeriod_], peak);
  if (++meterFrames_ < kMeterPeriodFrames) return;
  meterFrames_ = 0;
  if (++meterPeriod_ < kMeterPeriods) return;
  KELD_LOG(kKeldInfo, "[INFO]CAutoEnc: %d,%d,%d,%d,%d\n", meterPeaks_[0], meterPeaks_[1],
           meterPeaks_[2], meterPeaks_[3], meterPeaks_[4]);
  std::fill(std::begin(meterPeaks_), std::end(meterPeaks_), 0);
  meterPeriod_ = 0;
}

int32_t CAutoEnc::ProcessInput(uint32_t pin, CDatBuf* buffer) {
  if (pin != 0 || !buffer) return keld::kInvalidArgument;
  const bool typeChanged = (buffer->flags & DBF_TYPE_CHANGED) != 0;
  std::unique_ptr<CEncBase> replaced;
  {
    ScopedLock lock(settingsLock_);
    if (settingsChanged_ || typeChanged) {
      KELD_LOG(kKeldInfo, "CodecChange %s DST %s\n", settingsChanged_ ? "Y" : "N",
               typeChanged ? "Y" : "N");
      settingsChanged_ = false;
      if (typeChanged && HasAudioFormat(buffer->strmType())) {
        const AudioFormat& f = *buffer->strmType()->GetAudioFormatPtr();
        KELD_LOG(kKeldInfo, "[Info][CAutoEnc]: New Format: %u -- %u\n", f.sampleRate, f.channels);
        SetInputType(0, buffer->strmType());
      }
      const int32_t row = SelectCodec();
      if (row != currentRow_) {
        replaced = std::exchange(codec_, CreateCodec(row));
        currentRow_ = row;
        if (row >= 0) {
          KELD_LOG(kKeldInfo, "[Info][CAutoEnc]: Codec Change, new codec is %u\n",
                   EncoderTable()[row].type);
        }
        codecChanged_ = true;
      }
      if (codec_) ApplySettings();
    }
  }
  replaced.reset();

  if (currentRow_ >= 0 && stat_ && stat_->TakeSceneSwitched()) {
    KELD_LOG(kKeldInfo, "VYRA OpenMic NeedResetEncoder");
    if (EncoderTable()[currentRow_].type == kStrmTypeSilk) {
      KELD_LOG(kKeldInfo, "nStrmType = silk, no ResetEncoder");
    } else if (codec_) {
      codec_->ResetEncoder();
      errorFlags_ = 0;
    }
  }
  if (buffer->flags & DBF_EOS) {
    eosPending_ = true;
    captureTimeMs_ = buffer->captureTimeMs;
    return keld::kOk;
  }
  if (!codec_) {
    outputPending_ = false;
    errorFlags_ |= static_cast<uint32_t>(keld::kNullPointer);
    return keld::kNullPointer;
  }
  timeStamp_ = buffer->timeStamp;
  captureTimeMs_ = buffer->captureTimeMs;
  const auto* samples = reinterpret_cast<const int16_t*>(buffer->data());
  const uint32_t count = samples ? buffer->length() / sizeof(int16_t) : 0;
  if (dumpOn_ && dump_ && count > 0) {
    std::fwrite(samples, sizeof(int16_t), count, dump_.get());
  }
  MeterFrame(samples, count);
  if (levelReport_) {
    double sum = 0;
    for (uint32_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    // An empty frame has no level.
    level_ = count > 0 ? static_cast<uint16_t>(std::sqrt(sum / count)) : 0;
  }
  codec_->SetInput(buffer);
  outputPending_ = true;
  return keld::kOk;
}

int32_t CAutoEnc::ProcessOutput(uint32_t pin, CDatBuf* buffer) {
  if (pin != 0 || !buffer) return keld::kInvalidArgument;
  const auto nowMs = static_cast<uint32_t>(clock_.NowMs());
  if (eosPending_) {
    buffer->SetBlock(nullptr, 0, 0);
    buffer->flags = DBF_EOS;
    eosPending_ = false;
    if (captureTimeMs_ == 0) captureTimeMs_ = nowMs;
    buffer->captureTimeMs = Elapsed(captureTimeMs_, codecDelayMs_);
    return keld::kOk;
  }
  if (!outputPending_ || !codec_) return keld::kNeedInput;
  uint64_t info = 0;
  const int32_t n =
      buffer->data() ? codec_->GetEncoded(std::span(buffer->data(), buffer->capacity()), &info) : 0;
  if (levelReport_) buffer->levelValid = 1;
  if (n <= 0) {
    outputPending_ = false;
    return keld::kNeedInput;
  }
  ScopedLock lock(settingsLock_);
  if (timeStamp_ != 0) {
    const uint64_t back = uint64_t{framesOfPreviousPacket_ - 1} * kFrame20msUnits;
    timeStamp_ = timeStamp_ > back ? timeStamp_ - back : 0;
  }
  framesOfPreviousPacket_ = std::max<uint32_t>(FramesPerPacket(), 1);
  buffer->encoderSampleTime = info;
  buffer->SetLength(static_cast<uint32_t>(n));
  buffer->timeStamp = timeStamp_;
  buffer->level = level_.load(std::memory_order_relaxed);
  if (captureTimeMs_ == 0) captureTimeMs_ = nowMs;
  codecDelayMs_ = static_cast<uint32_t>(std::max(codec_->GetDelay(), 0)) + kFrameMs;
  buffer->captureTimeMs = Elapsed(captureTimeMs_, codecDelayMs_);
  buffer->flags = DBF_PACKET | DBF_STAMPED;
  if (formatReportPending_) {
    formatReportPending_ = false;
    buffer->SetStrmType(OutputType().get());
    buffer->flags |= DBF_ENC_FORMAT;
    buffer->framesPerPacket = FramesPerPacket();
    // The packetiser reads the 20 ms frames that one encoded buffer holds from this word and
    // writes them into the packet header, whose time stamps the receiver steps by that span.
    buffer->framesPerBuffer = FramesPerPacket();
    buffer->lossPercent = autoLoss_ ? 0 : expectedLoss_;
  }
  if (settingsApplied_) {
    // The report goes out with the next packet.
    settingsApplied_ = false;
    formatReportPending_ = true;
  }
  outputPending_ = false;
  if (codecChanged_) {
    codecChanged_ = false;
    buffer->SetStrmType(OutputType().get());
    buffer->flags |= DBF_TYPE_CHANGED;
    buffer->framesPerBuffer = FramesPerPacket();
  }
  return keld::kOk;
}
