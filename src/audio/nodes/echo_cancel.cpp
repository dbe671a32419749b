/*
 * Removes the echo of the played signal, and noise, from captured frames. Input pin 0 holds the
 * newest capture frame and pin 1 stores the played reference; the work happens when output pin 0
 * is asked for a frame. Depending on the system version found at start, the reference comes from a
 * store searched by corrected time stamp or from a plain queue. Both paths reduce the capture to
 * mono and run it through one C module, which exists between StartParser and StopParser. When a
 * path fails, or both functions are off, the frame leaves converted but otherwise unprocessed.
 * lock_ guards frames, types and module.
 */
#include "audio/nodes/echo_cancel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <cpuid.h>

#include "audio/dsp/agc/capture_shared_values.h"
#include "audio/dsp/echo/aecm_core.h"
#include "audio/dsp/kernels/ring_buf.h"
#include "audio/dsp/suppress/echo_ns_post_filter.h"
#include "audio/graph/dump.h"
#include "audio/graph/engine_os.h"
#include "audio/graph/log.h"
#include "audio/graph/os_version.h"
#include "audio/graph/result.h"
#include "audio/monitor/engine_stat.h"

namespace {

// Besides limiting the input types, this list sizes the buffers of both directions in
// GetInAllocProps and GetOutAllocProps, so a larger format here grows the output buffers too.
constexpr FormatPair kInputFormats[] = {
    {8000, 1},  {8000, 2},   {9600, 1},   {9600, 2},   {12000, 1}, {12000, 2}, {16000, 1},
    {16000, 2}, {22050, 1},  {22050, 2},  {24000, 1},  {24000, 2}, {32000, 1}, {32000, 2},
    {44100, 1}, {44100, 2},  {48000, 1},  {48000, 2},  {88200, 1}, {88200, 2}, {96000, 1},
    {96000, 2}, {176400, 1}, {176400, 2}, {192000, 1}, {192000, 2}};
constexpr FormatPair kOutputFormats[] = {{8000, 1},  {8000, 2},  {16000, 1},
                                         {16000, 2}, {48000, 1}, {48000, 2}};

// The rate RateOf gives for a type not set yet, so that ECReInit can initialise the module before
// each of the three types is known.
constexpr uint32_t kUnsetRate = 16000;
constexpr uint32_t kMaxRate = 192000;
constexpr uint32_t kReferencePoolCount = 5;
// Counted in ProcessInput calls on both pins, not in frames. Besides the logs it paces the
// recalculation of the delay shares in CountDelay.
constexpr uint32_t kReportEvery = 1001;
constexpr uint32_t kTypeLogEvery = 2002;
constexpr uint32_t kMachineLogEvery = 3003;
constexpr uint32_t kDriftLogEvery = 511;
constexpr uint32_t kAlignLogEvery = 512;
constexpr int32_t kReinitSurplusFrames = 25;
constexpr int64_t kNegativeDriftLimit = -400000;  // 40 ms in 100 ns
constexpr int64_t kSmallestDriftStep = 100000;    // 10 ms
constexpr uint32_t kIntervalLogMs = 81;
constexpr uint32_t kIntervalLogAfterCalls = 11;
constexpr uint32_t kNoDeviceDataMs = 2000;
constexpr uint32_t kNoDeviceDataStatus = 0x20000;
// Both the queue length that must be exceeded before the queue path starts feeding the module and
// the length it trims the queue back to afterwards.
constexpr uint32_t kCatchUpQueued = 3;
constexpr int32_t kXpFirstCalls = 5;
constexpr float kOppositePhase = -0.8f;
// Inclusive upper bounds: a delay of 40 falls in bucket 0, 41 in bucket 1, and anything above 600
// in an eighth bucket, index 7.
constexpr int32_t kDelayBucketTops[7] = {40, 100, 200, 300, 400, 500, 600};

// Leaf 1, bit 31 of ECX: the processor runs under a hypervisor.
bool CpuHasHypervisor() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // __get_cpuid returns 0 when the processor lacks the leaf, which counts as no hypervisor.
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  return (c >> 31) & 1u;
}

// Without engine statistics the time is a constant 0, so intervals come out as 0 and the
// time-based checks stay quiet.
uint32_t NowMs() {
  CKELDEngineStat* stat = CKELDEngineStat::GetInstance();
  return stat ? stat->MsSinceTopologyCreated() : 0;
}

// Unpacks the number low byte first: 0x44434241 becomes "ABCD". The field needs five bytes, the
// last one for the terminator.
void WriteMachineType(Aecm_aec* h, uint32_t type) {
  for (int i = 0; i < 4; ++i) h->machineType[i] = static_cast<char>((type >> (8 * i)) & 0xFF);
  h->machineType[4] = '\0';
}

// n counts samples, not bytes. A null file is accepted, so a dump that failed to open just writes
// nothing.
void DumpWrite(std::FILE* f, const int16_t* s, int32_t n) {
  if (f && s && n > 0) std::fwrite(s, sizeof(int16_t), static_cast<size_t>(n), f);
}

// The name carries the local time to the second, so a start at 09:05:07 gives
// AEC-09-05-07-cap.pcm. Mode "wb" truncates, so reopening the same suffix within one second
// overwrites the earlier file.
std::FILE* OpenDump(const char* suffix) {
  int hour = 0, minute = 0, second = 0;
  engine_os::LocalTimeOfDay(&hour, &minute, &second);
  char name[64];
  std::snprintf(name, sizeof(name), "AEC-%02d-%02d-%02d-%s.pcm", hour, minute, second, suffix);
  char path[kDumpMarkerPathBytes];
  if (!GetDumpFilePath(name, path, sizeof(path))) return nullptr;
  return std::fopen(path, "wb");
}

// The file is a switch by its presence alone: it is opened and closed, and its content is never
// read.
bool MarkerReadable(const char* name) {
  char path[kDumpMarkerPathBytes];
  if (!GetDumpPathIfDirExists(name, path, sizeof(path))) return false;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

uint32_t RateOf(const CPCMStrmType* t) {
  return t ? t->GetAudioFormatPtr()->sampleRate : kUnsetRate;
}
// 0 marks a missing type; CaptureToMono relies on that to refuse the frame before dividing by the
// channel count.
uint32_t ChannelsOf(const CPCMStrmType* t) { return t ? t->GetAudioFormatPtr()->channels : 0; }

// Compares rate and channels only, and a null on either side counts as different. CheckStrmType
// compares the sample width as well.
bool SameFormat(const CPCMStrmType* a, const CParStrmType* b) {
  return a && b && a->GetAudioFormatPtr()->sampleRate == b->GetAudioFormatPtr()->sampleRate &&
         a->GetAudioFormatPtr()->channels == b->GetAudioFormatPtr()->channels;
}

}  // namespace

// A version of 0 makes StartParser ask the system; any other value overrides the answer.
CSpeexEC::CSpeexEC(uint32_t osVersion) : CParserBase("ec"), osVersion_(osVersion) {}

CSpeexEC::~CSpeexEC() {
  ScopedLock hold(lock_);
  // Covers an object destroyed without StopParser, which otherwise frees the module and nulls the
  // pointer, so that it is not freed twice.
  if (module_) Aecmaec_Free(module_);
  module_ = nullptr;
  CloseDumps();
}

int32_t CSpeexEC::GetInPinCount(uint32_t* count) {
  if (!count) return keld::kNullPointer;
  *count = 2;
  return keld::kOk;
}

int32_t CSpeexEC::GetOutPinCount(uint32_t* count) {
  if (!count) return keld::kNullPointer;
  *count = 2;
  return keld::kOk;
}

// The pin is ignored: capture and reference accept the same list.
int32_t CSpeexEC::GetInputType(uint32_t, uint32_t index, AVScopePtr<CParStrmType>* out) {
  if (index >= std::size(kInputFormats)) return keld::kNoMoreItems;
  return EnumFormatFromList(kInputFormats, index, out, nullptr);
}

int32_t CSpeexEC::GetOutputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) {
  if (pin != 0) return keld::kInvalidArgument;
  // capType_ can be replaced by SetInputType on another thread while the list is being read
  // against it.
  ScopedLock hold(lock_);
  return EnumFormatFromList(kOutputFormats, index, out, capType_.get());
}

int32_t CSpeexEC::SetInputType(uint32_t pin, CParStrmType* type) {
  if (!IsStrmTypeInFormatList(kInputFormats, type)) return keld::kGenericError;
  if (!type) {
    KELD_LOG(kKeldInfo, "[Info][EC]: nInputIdx:%d, pType is NULL \n", pin);
    return keld::kGenericError;
  }
  const AudioFormat& f = *type->GetAudioFormatPtr();
  KELD_LOG(kKeldInfo, "[Info][EC]: nInputIdx:%d,pType sr:%d, ch:%d \n", pin, f.sampleRate,
           f.channels);
  ScopedLock hold(lock_);
  if (pin == 1) {
    // StopParser keeps the stored types but marks them unset. The first call after a stop
    // therefore takes the full route below even for an unchanged format.
    if (!refTypeUnset_ && SameFormat(refType_.get(), type)) {
      KELD_LOG(kKeldInfo, "[Info][EC]: nInputIdx:%d, same format, return ok \n", pin);
      return keld::kOk;
    }
    refTypeUnset_ = false;
    refType_.reset();
    CPCMStrmType::CreateCopy(&refType_, type);
    // The store must know the new format because CancelEchoWin7Up derives the reference sample
    // count from its frameBytes.
    reference_.SetStrmType(refType_.get());
    KELD_LOG(kKeldInfo, "[Info][EC]: SetInputType 1, ref sr:%d \n", f.sampleRate);
    // The result is ignored on purpose of order: before StartParser there is no module and this
    // call does nothing, and StartParser calls it again with the types set by then.
    ECReInit();
    return keld::kOk;
  }
  if (pin == 0) {
    if (!capTypeUnset_ && SameFormat(capType_.get(), type)) {
      KELD_LOG(kKeldInfo, "[Info][EC]: nInputIdx:%d, same format, return ok \n", pin);
      return keld::kOk;
    }
    capTypeUnset_ = false;
    capType_.reset();
    CPCMStrmType::CreateCopy(&capType_, type);
    // The converter needs both ends. Whichever of SetInputType and SetOutputType comes second
    // configures it, and a later change of either side configures it again.
    if (outType_) {
      converter_.SetFormat(f.sampleRate, f.channels, RateOf(outType_.get()),
                           ChannelsOf(outType_.get()));
    }
    KELD_LOG(kKeldInfo, "[Info][EC]: SetInputType 0, cap sr:%d \n", f.sampleRate);
    ECReInit();
    return keld::kOk;
  }
  return keld::kGenericError;
}

int32_t CSpeexEC::SetOutputType(uint32_t pin, CParStrmType* type) {
  if (!IsStrmTypeInFormatList(kOutputFormats, type)) return keld::kGenericError;
  if (!type) {
    KELD_LOG(kKeldInfo, "[Info][EC]: nOutIdx:%d, pType is NULL \n", pin);
    return keld::kGenericError;
  }
  if (pin > 2) return keld::kInvalidArgument;
  const AudioFormat& f = *type->GetAudioFormatPtr();
  KELD_LOG(kKeldInfo, "[Info][EC]: nOutIdx:%d,pType sr:%d, ch:%d \n", pin, f.sampleRate,
           f.channels);
  ScopedLock hold(lock_);
  if (!outTypeUnset_ && SameFormat(outType_.get(), type)) {
    KELD_LOG(kKeldInfo, "[Info][EC]: nOutIdx:%d, same format, return ok \n", pin);
    return keld::kOk;
  }
  outTypeUnset_ = false;
  outType_.reset();
  CPCMStrmType::CreateCopy(&outType_, type);
  KELD_LOG(kKeldInfo, "[Info][EC]: SetOutputType  nChannels:%d, nSampleRate:%d \n", f.channels,
           f.sampleRate);
  ECReInit();
  KELD_LOG(kKeldInfo, "[Info][EC]: SetOutputType, out sr:%d \n", f.sampleRate);
  if (capType_) {
    converter_.SetFormat(RateOf(capType_.get()), ChannelsOf(capType_.get()), f.sampleRate,
                         f.channels);
  }
  // ProcessOutput attaches the new type to the next processed frame of output pin 0 and then
  // clears this mark.
  outputTypeChanged_ = true;
  return keld::kOk;
}

// The size is that of the largest listed format, whatever type is set at the time, so it stays the
// same across type changes.
int32_t CSpeexEC::GetInAllocProps(uint32_t pin, AllocProps* out) {
  if (!out) return keld::kNullPointer;
  *out = {pin == 1 ? kReferencePoolCount : 1, GetMaxFrameBytesForFormats(kInputFormats), 0};
  return keld::kOk;
}

int32_t CSpeexEC::GetOutAllocProps(uint32_t pin, AllocProps* out) {
  if (!out) return keld::kNullPointer;
  if (pin > 2) return keld::kInvalidArgument;
  *out = {1, GetMaxFrameBytesForFormats(kInputFormats), 0};
  return keld::kOk;
}

int32_t CSpeexEC::EnableEC(bool on) {
  KELD_LOG(kKeldInfo, "[INFO][EC]EnableEC, bEnabled:%d, m_bECOn:%d \n", on, ecOn_.load());
  // Atomic and set without lock_, so the caller does not wait for a frame in progress. No state is
  // flushed here: ProcessInput empties the reference store while this is off, and CancelEchoWin7Up
  // drains the module's old far end when it comes back on.
  ecOn_.store(on);
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) {
    stat->facts.softwareAec = on;
    stat->facts.exSetAec = on ? 1 : 0;
  }
  return keld::kOk;
}

int32_t CSpeexEC::EnableNS(bool on) {
  KELD_LOG(kKeldInfo, "[INFO][EC]EnableNS  %s\n", on ? "[ON ]" : "[OFF]");
  nsOn_.store(on);
  // RunModule stores this flag again with every frame it processes, so both places must agree on
  // its meaning.
  CaptureShared().echoNsFlag.store(on ? 1 : 0);
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) stat->facts.ns = on;
  return keld::kOk;
}

// Works only while a module exists, that is between StartParser and StopParser, and only with
// 4-byte values. The level is written straight into the module and not kept in this object, so it
// is lost when StopParser frees the module.
int32_t CSpeexEC::SetAecOption(const char* name, const void* value, int32_t size) {
  if (!name || !value || size < 1) {
    KELD_LOG(kKeldInfo, "[Info][EC] Set AEC Option Error Param Input!");
    return keld::kGenericError;
  }
  ScopedLock hold(lock_);
  if (size == 4 && module_) {
    int32_t v = 0;
    // Copied rather than cast, because the caller's pointer need not be aligned for an int32_t.
    std::memcpy(&v, value, 4);
    if (!std::strcmp(name, "OptAecLevel")) {
      // The option runs opposite to the stored mode: 0 is stored as 4, 1 as 2, 2 as 1 and 3 as 0.
      // GetAecOption holds the inverse, so change the two together.
      static constexpr int32_t kStored[4] = {4, 2, 1, 0};
      if (v < 0 || v > 3) {
        KELD_LOG(kKeldInfo, "[Info][EC] Set Aec Option Error Param Value!");
        return keld::kGenericError;
      }
      module_->postFilter->suppressionMode = kStored[v];
      KELD_LOG(kKeldInfo, "[Info][EC] Set AEC Level Option = %d success!", v);
      return keld::kOk;
    }
    if (!std::strcmp(name, "OptAnsLevel")) {
      if (v < 0 || v > 3) {
        KELD_LOG(kKeldInfo, "[Info][EC] Set ANS Level Option Error Param Value!");
        return keld::kGenericError;
      }
      Aecmaec_SetNsLevel(module_->postFilter, v);
      KELD_LOG(kKeldInfo, "[Info][EC] Set ANS Level Option = %d success!", v);
      return keld::kOk;
    }
  }
  KELD_LOG(kKeldInfo, "[Info][EC] Set Aec Option Error Option input!");
  return keld::kGenericError;
}

int32_t CSpeexEC::GetAecOption(const char* name, void* value, int32_t size) {
  if (!name || !value || size < 1) {
    KELD_LOG(kKeldInfo, "[Info][EC] Get AEC Option Error Param Input!");
    return keld::kGenericError;
  }
  ScopedLock hold(lock_);
  const bool aec = !std::strcmp(name, "OptAecLevel");
  const bool ans = !std::strcmp(name, "OptAnsLevel");
  // Larger buffers are accepted here, but only the first 4 bytes are written.
  if ((aec || ans) && size >= 4) {
    int32_t v = 0;
    int32_t result = keld::kOk;
    // Without a module the caller still receives a value, 3 for the echo level or 0 for the noise
    // level, along with the result -3.
    if (!module_ || !module_->postFilter) {
      v = aec ? 3 : 0;
      result = -3;
    } else if (aec) {
      const int32_t stored = module_->postFilter->suppressionMode;
      // Inverse of kStored: 0 reads as 3, 1 as 2, 2 as 1 and 4 as 0. A stored 3, which
      // SetAecOption never writes, reads as 1 like its neighbour 2.
      v = stored == 0 ? 3 : stored == 1 ? 2 : stored <= 3 ? 1 : 0;
      KELD_LOG(kKeldInfo, "[Info][EC] Get AEC Level Option = %d lRet=%d!", v, 0);
    } else {
      v = std::clamp(module_->postFilter->nsLevel, 0, 3);
      KELD_LOG(kKeldInfo, "[Info][EC] Get ANS Level Option = %d lRet=%d!", v, 0);
    }
    std::memcpy(value, &v, 4);
    return result;
  }
  KELD_LOG(kKeldInfo, "[Info][EC] Get Aec Option Error Option input!");
  return keld::kGenericError;
}

int32_t CSpeexEC::GetAecStatus(AecStatus* out) {
  if (!out) return keld::kGenericError;
  ScopedLock hold(lock_);
  *out = {};
  out->hypervisor = CpuHasHypervisor() ? 1 : 0;
  // The surplus, the leak and the shares are the figures CountDelay last computed, not live
  // values. They change only at its reports and at a restart or reinitialisation.
  out->renderMinusCapture = surplus_;
  out->leak10ms = leak10ms_;
  std::memcpy(out->delayShares, shares_, sizeof(shares_));
  const uint32_t now = NowMs();
  // The devices' own status words, unless their frames have stopped coming.
  CKELDEngineStat* stat = CKELDEngineStat::GetInstance();
  const uint32_t captureBits = stat ? stat->facts.captureTraceBits.load() : 0;
  const uint32_t renderBits = stat ? stat->facts.renderTraceBits.load() : 0;
  // StartParser sets the last tick to 0, so before the first frame the age is measured from the
  // creation of the topology: at 2000 ms the device's word is still reported, at 2001 ms the
  // no-data status replaces it.
  out->captureStatus = now - lastCaptureTick_ > kNoDeviceDataMs ? kNoDeviceDataStatus : captureBits;
  out->renderStatus = now - lastReferenceTick_ > kNoDeviceDataMs ? kNoDeviceDataStatus : renderBits;
  return keld::kOk;
}

void CSpeexEC::SetFarendFormat(uint32_t rate, uint32_t channels) {
  // A lock of its own, so exchanging this format never waits for a frame being processed under
  // lock_.
  ScopedLock hold(formatLock_);
  farendFormat_ = {rate, channels, true};
}

CSpeexEC::FarendFormat CSpeexEC::farendFormat() {
  ScopedLock hold(formatLock_);
  return farendFormat_;
}

// Applied delay plus margin, times 4: 20 and 5 give 100. CountDelay repeats the formula, so keep
// the two alike. The call can wait for a frame in progress, and returns 0 while the module has no
// state.
int32_t CSpeexEC::delayMs() {
  ScopedLock hold(lock_);
  if (!module_ || !module_->bind.core || !module_->bind.core->state) return 0;
  const AecmState* st = module_->bind.core->state;
  return (st->appliedDelay + st->margin) * 4;
}

// Both inputs must have a type, since cancelling needs a capture and a reference. More than two
// channels are refused because the reduction to mono handles only one or two.
bool CSpeexEC::FormatsValid() const {
  const auto ok = [](const CPCMStrmType* t) {
    if (!t) return false;
    const AudioFormat& f = *t->GetAudioFormatPtr();
    return f.sampleRate <= kMaxRate && (f.channels == 1 || f.channels == 2);
  };
  return ok(capType_.get()) && ok(refType_.get());
}

// Returns 0 when there is nothing to change and -9 once a differing type has been handed to
// SetInputType, whether or not that accepted it. Any pin other than 1 is treated as the capture.
int32_t CSpeexEC::CheckStrmType(uint32_t pin, CParStrmType* type) {
  if (!type) return 0;
  if (type->GetCategory() != kStrmCatAudio) return keld::kGenericError;
  const CPCMStrmType* present = pin == 1 ? refType_.get() : capType_.get();
  if (present) {
    const AudioFormat& a = *present->GetAudioFormatPtr();
    const AudioFormat& b = *type->GetAudioFormatPtr();
    if (a.sampleRate == b.sampleRate && a.bitsPerSample == b.bitsPerSample &&
        a.channels == b.channels) {
      return 0;
    }
  }
  // ProcessInput already holds lock_ here and SetInputType takes it again, so lock_ has to allow
  // repeated locking by the same thread.
  SetInputType(pin == 1 ? 1 : 0, type);
  return -9;
}

// Only stores frames and keeps counts; the processing waits for ProcessOutput. Both branches count
// a call even when the buffer is null, so the counters follow calls rather than audio.
int32_t CSpeexEC::ProcessInput(uint32_t pin, CDatBuf* buffer) {
  ScopedLock hold(lock_);
  ++inputCalls_;
  formatsValid_ = true;
  const uint32_t now = NowMs();
  CKELDEngineStat* stat = CKELDEngineStat::GetInstance();
  if (pin == 0) {
    // One frame is held. A second capture frame arriving before ProcessOutput replaces the first.
    heldCapture_ = AVScopePtr<CDatBuf>::Retain(buffer);
    ++captureFrames_;
    ++reference_.captureCount;
    if (buffer && (buffer->flags & DBF_TYPE_CHANGED)) {
      CheckStrmType(0, buffer->strmType());
      // The flag spoke of the input type, which is now stored; ProcessOutput announces output
      // types itself.
      buffer->flags &= ~DBF_TYPE_CHANGED;
    }
    if (stat) stat->facts.echoInMs[0] = now;
    formatsValid_ = FormatsValid();
    // The ticks start at 0, so the first interval would be the time since the topology was
    // created. The first ten calls are left out of the log for that reason.
    if (now - lastCaptureTick_ >= kIntervalLogMs && inputCalls_ >= kIntervalLogAfterCalls) {
      KELD_LOG(kKeldInfo, "[Info][EC] capture interval: %d\n", now - lastCaptureTick_);
    }
    lastCaptureTick_ = now;
    return keld::kOk;
  }
  if (pin != 1) return keld::kOk;
  ++referenceFrames_;
  ++reference_.referenceCount;
  if (buffer && (buffer->flags & DBF_TYPE_CHANGED)) CheckStrmType(1, buffer->strmType());
  if (stat) stat->facts.echoInMs[1] = now;
  formatsValid_ = FormatsValid();
  if (!ecOn_.load() || !formatsValid_) {
    // Played audio stored before cancelling was switched off or the format became unusable must
    // not be matched with later capture.
    reference_.Clear();
  } else if (buffer && !xpOrVm_) {
    reference_.AddRefSignal(buffer);
  } else if (buffer && (ecOn_.load() || nsOn_.load())) {
    farendQueue_.PushBack(buffer);
    ++queueIn_;
    // Bounds the queue by dropping its oldest block, so the newest audio survives. Dropped blocks
    // are in queueIn_ but never in queueOut_, and so stay in the difference that is logged.
    if (farendQueue_.GetCount() > kFarendQueueLimit) {
      AVScopePtr<CDatBuf> dropped;
      farendQueue_.PopFront(&dropped);
      if (inputCalls_ % kReportEvery == 0) {
        KELD_LOG(kKeldInfo, "[Info][EC]: Farend runs too quickly!\n");
      }
    }
  }
  // Kept as well for output pin 1, which passes the played frame on.
  heldReference_ = AVScopePtr<CDatBuf>::Retain(buffer);
  if (now - lastReferenceTick_ >= kIntervalLogMs && inputCalls_ >= kIntervalLogAfterCalls) {
    KELD_LOG(kKeldInfo, "[Info][EC] play interval: %d\n", now - lastReferenceTick_);
  }
  lastReferenceTick_ = now;
  return keld::kInputTaken;
}

// Uses module_ unchecked; ProcessOutput has tested it before calling.
void CSpeexEC::UpdateJack() {
  CKELDEngineStat* stat = CKELDEngineStat::GetInstance();
  if (!stat) return;
  const bool jack = stat->facts.jack35mm;
  if (jack && !jack35_) KELD_LOG(kKeldInfo, "[Info][EC]: insert 3.5mm devices... \n");
  if (!jack && jack35_) KELD_LOG(kKeldInfo, "[Info][EC]: Unplug 3.5mm devices... \n");
  jack35_ = jack;
  module_->jack35 = jack ? 1 : 0;
}

int32_t CSpeexEC::ProcessOutput(uint32_t pin, CDatBuf* out) {
  ScopedLock hold(lock_);
  if (!module_) {
    KELD_LOG(kKeldError, "[ERROR] CSpeexEC::ProcessOutput pstAecmaecHandle null ptr");
    return keld::kGenericError;
  }
  if (!out) return keld::kNullPointer;
  if (inputCalls_ % kTypeLogEvery == 0 && capType_ && refType_ && outType_) {
    KELD_LOG(kKeldInfo,
             "[Info][EC]:%p, m_bECOn:%d,  m_bNSOn:%d, cap nChannels:%d, nSampleRate:%d, ref "
             "nChannels:%d, nSampleRate:%d, out:  nChannels:%d, nSampleRate:%d \n",
             static_cast<void*>(this), ecOn_.load(), nsOn_.load(), ChannelsOf(capType_.get()),
             RateOf(capType_.get()), ChannelsOf(refType_.get()), RateOf(refType_.get()),
             ChannelsOf(outType_.get()), RateOf(outType_.get()));
  }
  UpdateJack();
  if (pin == 1) {
    // Each reference frame is handed out once; a second request before the next one arrives asks
    // for input.
    if (!heldReference_) return keld::kNeedInput;
    heldReference_->CopyTo(out);
    heldReference_.reset();
    return keld::kOk;
  }
  if (!heldCapture_) return keld::kNeedInput;
  AVScopePtr<CDatBuf> capture = std::move(heldCapture_);
  // The frame goes back into the member because the two cancelling paths and CaptureToMono read it
  // there, while the local pointer serves the rest of this method.
  heldCapture_ = capture;
  // The end-of-stream frame skips processing. It also returns before the type change below, so a
  // pending one stays pending.
  if (capture->flags & DBF_EOS) {
    capture->CopyTo(out);
    heldCapture_.reset();
    return keld::kOk;
  }
  // The unsigned difference cast to signed can be negative: 3 reference and 5 capture frames give
  // -2. A lead of 25 is tolerated and 26 restarts the canceller; ECReInit zeroes both counts, so
  // one surplus does not trigger twice.
  const int32_t ahead = static_cast<int32_t>(referenceFrames_ - captureFrames_);
  const bool renderReset = (capture->flags & DBF_RENDER_RESET) != 0;
  if (ahead > kReinitSurplusFrames || renderReset) {
    KELD_LOG(kKeldInfo, "[Info][EC]: Reinit EC, rnd-cap:%d, rndReset:%d \n", ahead, renderReset);
    ECReInit();
  }
  capture->CopyProperties(out);
  if (!FormatsValid()) formatsValid_ = false;
  // Provisional: RunModule or the conversion below sets the final length.
  if (ecOn_.load() && capture->length() > 0 && formatsValid_) out->SetLength(capture->length());
  WriteMachineType(module_, machineType_);
  if (inputCalls_ % kMachineLogEvery == 0) {
    KELD_LOG(kKeldInfo, "[Info][EC] m_MachineType: %d, ResOn: %d \n", machineType_, module_->resOn);
    if (jack35_) KELD_LOG(kKeldInfo, "[Info][EC]: This is 3.5mm device \n");
  }
  // Starting from -1 sends the frame through the plain conversion when both functions are off.
  // Noise suppression alone still runs a path.
  int32_t r = -1;
  if (ecOn_.load() || nsOn_.load()) r = xpOrVm_ ? CancelEchoXPorVM(out) : CancelEchoWin7Up(out);
  if (ecOn_.load()) CountDelay();
  if (r != 0) {
    // The send chain never stops for the canceller: the frame passes through converted.
    const uint32_t written =
        capture->data() ? converter_.Convert(
                              reinterpret_cast<const int16_t*>(capture->data()), capture->length(),
                              reinterpret_cast<int16_t*>(out->data()), out->capacity())
                        : 0;
    out->SetLength(written);
    // Cleared before the type change below, so that a converted frame can still carry
    // DBF_TYPE_CHANGED.
    out->flags = 0;
  }
  // Releasing the frame makes the next call return kNeedInput until new capture arrives.
  heldCapture_.reset();
  // StartParser sets the mark too, so the first processed frame after a start names its type. The
  // mark waits while no output type is set.
  if (outputTypeChanged_ && outType_) {
    outputTypeChanged_ = false;
    out->SetStrmType(outType_.get());
    out->flags = DBF_TYPE_CHANGED;
  }
  return keld::kOk;
}

void CSpeexEC::CountDelay() {
  const AecmState* st = module_->bind.core ? module_->bind.core->state : nullptr;
  const int32_t delay = st ? (st->appliedDelay + st->margin) * 4 : 0;
  int32_t bucket = 7;
  for (int32_t i = 0; i < 7; ++i) {
    if (delay <= kDelayBucketTops[i]) {
      bucket = i;
      break;
    }
  }
  // The buckets are cleared only by StartParser, so the shares describe the whole run and not the
  // last report period.
  ++buckets_[bucket];
  ++bucketTotal_;
  if (inputCalls_ % kReportEvery != 0) return;
  leak10ms_ = module_->leakCounter / 10;
  for (int32_t i = 0; i < 8; ++i) {
    // Scaled to a byte: 500 of 1000 frames give 500 * 254 / 1001 = 126. The added 1 keeps even a
    // full bucket below 254.
    shares_[i] = static_cast<uint8_t>(buckets_[i] * 254u / (bucketTotal_ + 1u));
  }
  // The report at call 1001 adds nothing, which keeps the imbalance of the start out of the
  // surplus. Later ones add their signed difference, so 500 reference and 503 capture frames add
  // -3.
  if (inputCalls_ > kReportEvery) {
    surplus_ += static_cast<int32_t>(referenceFrames_ - captureFrames_);
  }
  // This also restarts the lead that ProcessOutput compares with kReinitSurplusFrames.
  captureFrames_ = referenceFrames_ = 0;
  KELD_LOG(kKeldInfo, "[Info][EC]::Leak10ms:%d, Rend-Cap:%d, delay:%d \n", leak10ms_, surplus_,
           delay);
}

// Keeps alignOffset_, the distance from stream time to clock time in 100 ns units, which
// CancelEchoWin7Up adds to a frame's time stamp to find its reference. The first call after a
// restart takes the distance as it is; later calls correct it, quickly downwards and with
// hesitation upwards.
void CSpeexEC::AlignTS(uint64_t streamTime, uint64_t clockTime) {
  const auto s = static_cast<int64_t>(streamTime), t = static_cast<int64_t>(clockTime);
  if (!alignStarted_) {
    alignStarted_ = true;
    alignOffset_ = t - s;
    return;
  }
  // How much later the clock is than the offset predicts. Values from -400000 to 0 are accepted
  // without a change.
  const int64_t d = t - alignOffset_ - s;
  if (d < kNegativeDriftLimit) {
    ++align1Count_;
    driftPending_ = false;
    // More than 40 ms early: the offset jumps to the present distance at once.
    alignOffset_ = t - s;
    if (align1Count_ % kAlignLogEvery == 0) {
      KELD_LOG(kKeldInfo, "[INFO][EC] -- AlignTS1 Adjust Offset [%d]\n",
               static_cast<int32_t>(d / 10000));
    }
    align2Count_ = 0;
  } else if (d <= 0) {
    driftPending_ = false;
    align1Count_ = align2Count_ = 0;
  } else if (driftPending_) {
    driftPending_ = false;
    ++align2Count_;
    // Reached only when two calls in a row were late. With d at 30000 (3 ms) twice, the first call
    // just sets driftPending_ and the second adds 100000, so the next d is about -70000, inside
    // the accepted range. The minimum step keeps small drift from causing a correction every other
    // frame.
    const int64_t step = std::max(d, kSmallestDriftStep);
    alignOffset_ += step;
    if (align2Count_ % kAlignLogEvery == 0) {
      KELD_LOG(kKeldInfo, "[INFO][EC] -- AlignTS2 Adjust Offset [%d]\n",
               static_cast<int32_t>(step / 10000));
    }
    align1Count_ = 0;
  } else {
    driftPending_ = true;
    if (inputCalls_ % kDriftLogEvery == 0) {
      KELD_LOG(kKeldInfo, "[INFO][EC]: there is drift, m_nDiffCnt+1\n");
    }
  }
}

// Averages the channels unless they are in opposite phase, where the average would cancel the
// speech: 1000 and -1000 average to 0, but half their difference is 1000. n counts sample pairs
// and is cut to what the local arrays hold; the count used is returned.
int32_t CSpeexEC::StereoToMono(const int16_t* in, int32_t n, int16_t* out) {
  int16_t left[kMaxFrameBytes / 4], right[kMaxFrameBytes / 4];
  n = std::min<int32_t>(n, kMaxFrameBytes / 4);
  for (int32_t i = 0; i < n; ++i) {
    left[i] = in[2 * i];
    right[i] = in[2 * i + 1];
  }
  const float ml = DspMean(left, n), mr = DspMean(right, n);
  // The correlation of the two channels, from -1 to 1. The maximum with 0 keeps a rounding error
  // from reaching the square root as a negative, and the small addend avoids dividing by zero when
  // a channel is silent, which then gives 0 and the plain average.
  const float c = (DspDotMean(left, right, n) - ml * mr) /
                  (std::sqrt(std::max(0.0f, (DspDotMean(right, right, n) - mr * mr) *
                                                (DspDotMean(left, left, n) - ml * ml))) +
                   1e-10f);
  const bool opposite = c < kOppositePhase;
  for (int32_t i = 0; i < n; ++i) {
    out[i] = static_cast<int16_t>(opposite ? (left[i] - right[i]) / 2 : (left[i] + right[i]) / 2);
  }
  return n;
}

// Fills capture_ and returns its sample count, or -1 for a frame that must not be cancelled. A
// stereo frame of 1280 bytes gives 1280 / 2 / 2 = 320 samples.
int32_t CSpeexEC::CaptureToMono() {
  const CDatBuf* b = heldCapture_.get();
  if (!b || !b->data() || !capType_) return -1;
  const uint32_t channels = ChannelsOf(capType_.get());
  // The frame's size comes from the buffer; a buffer that is not one whole frame of the
  // capture format is not cancelled.
  if (b->length() != capType_->BytesPerFrameDuration() || channels == 0 ||
      b->length() > kMaxFrameBytes) {
    return -1;
  }
  const auto n = static_cast<int32_t>(b->length() / 2 / channels);
  const auto* s = reinterpret_cast<const int16_t*>(b->data());
  // Never in place: the captured block may be shared with other readers.
  if (channels == 2) return StereoToMono(s, n, capture_);
  std::memcpy(capture_, s, sizeof(int16_t) * static_cast<size_t>(n));
  return n;
}

// Called before each processed frame, so a change in the statistics takes effect with the next
// one. Middleware mode takes precedence over the RNN choice.
void CSpeexEC::SetMode() {
  CKELDEngineStat* stat = CKELDEngineStat::GetInstance();
  if (stat && stat->facts.middleware) {
    Aecmaec_EnableMiddlewareMode(module_);
    return;
  }
  const bool rnn = rnnMarker_ || (stat && stat->RnnEnabled());
  // Either the marker file or the statistics can ask for the mode, but it is used only in scene 8;
  // without statistics the scene is unknown and the mode is 0.
  Aecmaec_Set_RnnMode(module_, rnn && stat && stat->Scene() == 8 ? 1 : 0);
}

void CSpeexEC::ReportRnnMode() {
  CKELDEngineStat* stat = CKELDEngineStat::GetInstance();
  if (!stat) return;
  if (!module_) {
    stat->facts.rnnValue = -3;
  } else {
    stat->facts.rnnValue =
        module_->postFilter && module_->postFilter->rnn ? module_->postFilter->rnnMode : -1;
  }
}

// Expects the mono capture in capture_ and, when cancelling, the far end already in the module. A
// nonzero result makes ProcessOutput convert the original frame instead.
int32_t CSpeexEC::RunModule(CDatBuf* out, int32_t samples) {
  int32_t outCount = 0, status = 0;
  const bool ecActive = formatsValid_ && ecOn_.load();
  const int32_t r = Aecmaec_Process(module_, capture_, samples, output_, &outCount, &status,
                                    ecActive ? 1 : 0, nsOn_.load() ? 1 : 0);
  ReportRnnMode();
  CaptureShared().echoNsFlag.store(nsOn_.load() ? 1 : 0);
  // Zero while cancelling is inactive, so the frame carries no echo status from the module.
  out->echoStatus = ecActive ? static_cast<uint32_t>(status) : 0;
  if (r != 0) return r;
  if (dumpOut_) DumpWrite(dumpOut_, output_, outCount);
  const bool stereo = ChannelsOf(outType_.get()) == 2;
  // The module's output is mono and is doubled for a stereo type: 320 samples become 1280 bytes.
  // The size is checked against the buffer before anything is written.
  const uint32_t bytes = static_cast<uint32_t>(outCount) * 2 * (stereo ? 2 : 1);
  if (bytes > out->capacity()) return keld::kGenericError;
  auto* dst = reinterpret_cast<int16_t*>(out->data());
  if (stereo) {
    for (int32_t i = outCount - 1; i >= 0; --i) dst[2 * i] = dst[2 * i + 1] = output_[i];
  } else {
    std::memcpy(dst, output_, sizeof(int16_t) * static_cast<size_t>(outCount));
  }
  out->SetLength(bytes);
  return keld::kOk;
}

int32_t CSpeexEC::CancelEchoWin7Up(CDatBuf* out) {
  if (inputCalls_ % kReportEvery == 0) {
    KELD_LOG(kKeldInfo, "[Info][EC]:Index0-Index1:%d, QueueOut-QueueIn:%d, cnt:%d \n",
             static_cast<int32_t>(reference_.captureCount - reference_.referenceCount),
             static_cast<int32_t>(queueOut_ - queueIn_), inputCalls_);
  }
  const CDatBuf* capture = heldCapture_.get();
  // The held frame is known to exist because ProcessOutput tested it. An unready module has
  // refused its rates in ECReInit.
  if (!capture->length() || !formatsValid_ || !moduleReady_) return keld::kGenericError;
  // Must come before the search below, which uses the offset it corrects.
  AlignTS(capture->timeStamp, capture->arrivalTime);
  const int16_t* ref = reference_.FindRefSignal(
      static_cast<uint64_t>(alignOffset_ + static_cast<int64_t>(capture->timeStamp)));
  // With no matching reference the module is given silence, so it still receives one far-end block
  // per capture frame and the two streams stay in step.
  if (!ref) ref = silence_;
  if (!capture->data() || !out->data() || !capType_ || !refType_) return keld::kGenericError;
  const int32_t samples = CaptureToMono();
  if (samples < 0) return keld::kGenericError;
  const uint32_t refChannels = ChannelsOf(refType_.get());
  // Bytes to samples per channel: 1920 bytes of stereo are 480. The maximum with 1 avoids a
  // division by zero.
  auto refSamples = static_cast<int32_t>(reference_.frameBytes() / 2 / std::max(refChannels, 1u));
  if (refChannels == 2) {
    refSamples = StereoToMono(ref, refSamples, far_);
  } else {
    std::memcpy(far_, ref, sizeof(int16_t) * static_cast<size_t>(refSamples));
  }
  const bool ecActive = ecOn_.load() && formatsValid_;
  if (Dumping() && ecActive) {
    DumpWrite(dumpCap_, capture_, samples);
    DumpWrite(dumpRend_, far_, refSamples);
  }
  SetMode();
  if (ecActive) {
    // The canceller reads its far end only while it cancels: feeding it while off would leave
    // stale audio queued in front of the reference when it comes back.
    if (!farFedWithEc_) {
      RingBuf* ring = module_->bind.core ? module_->bind.core->farRing : nullptr;
      // Advancing the read position by everything available empties the ring. ECReInit clears
      // farFedWithEc_, so this also happens on the first cancelled frame after a reinitialisation.
      if (ring) RingBuf_MoveReadPtr(ring, static_cast<int32_t>(RingBuf_Available(ring)));
    }
    Aecmaec_BufferFarend(module_, far_, refSamples);
  }
  farFedWithEc_ = ecActive;
  return RunModule(out, samples);
}

// Moves one queued block into the module. An empty queue is not an error and returns 0; a block
// that cannot be used is still consumed.
int32_t CSpeexEC::FeedFarendFromQueue() {
  AVScopePtr<CDatBuf> b;
  if (farendQueue_.PopFront(&b) != 0 || !b) return 0;
  ++queueOut_;
  if (!b->data() || !refType_) return keld::kGenericError;
  const uint32_t channels = std::max(ChannelsOf(refType_.get()), 1u);
  const auto* s = reinterpret_cast<const int16_t*>(b->data());
  const auto n =
      static_cast<int32_t>(std::min<uint32_t>(b->length(), kMaxFrameBytes) / 2 / channels);
  // The played block is shared with the speakers: reduced into our own buffer.
  if (channels == 2) {
    for (int32_t i = 0; i < n; ++i) far_[i] = static_cast<int16_t>((s[2 * i] + s[2 * i + 1]) / 2);
  } else {
    std::memcpy(far_, s, sizeof(int16_t) * static_cast<size_t>(n));
  }
  const int32_t r = Aecmaec_BufferFarend(module_, far_, n);
  if (r == 0 && Dumping()) DumpWrite(dumpRend_, far_, n);
  return r;
}

// Uses no time stamps: played blocks are fed in order of arrival, and their distance from the
// capture is left to the module.
int32_t CSpeexEC::CancelEchoXPorVM(CDatBuf* out) {
  if (inputCalls_ < kXpFirstCalls) {
    // Blocks queued during the first calls are thrown away, so feeding starts from fresh audio.
    farendQueue_.Clear();
    queueOut_ = queueIn_ = 0;
    KELD_LOG(kKeldInfo, "[Info][EC]:isFirstFrame, m_FarendQueue.Clear() \n");
    KELD_LOG(kKeldInfo,
             "[Info][EC] CancelEchoXPorVM Using content search algorithm, and the m_bIsMono is "
             "true.\n");
  }
  if (inputCalls_ % kReportEvery == 0) {
    KELD_LOG(kKeldInfo,
             "[Info][EC]:CancelEchoXPorVM:Index0-Index1:%d, QueueOut-QueueIn:%d, cnt:%d \n",
             static_cast<int32_t>(reference_.captureCount - reference_.referenceCount),
             static_cast<int32_t>(queueOut_ - queueIn_), inputCalls_);
  }
  if (!moduleReady_) return keld::kGenericError;
  // Feeding starts once a fourth block is queued and then continues until the next StartParser,
  // even if the queue becomes shorter. This builds a small reserve first.
  if (farendQueue_.GetCount() > kCatchUpQueued) catchUp_ = true;
  if (catchUp_ && farendQueue_.GetCount() > 0) {
    FeedFarendFromQueue();
    // Works off a backlog: with 6 blocks queued, the call above leaves 5 and this loop feeds two
    // more, skipping after each, until 3 remain. It ends even if the module refuses a block,
    // because each pass removes one.
    while (farendQueue_.GetCount() > kCatchUpQueued) {
      FeedFarendFromQueue();
      Aecmaec_SkipFarend(module_);
      if (inputCalls_ % kDriftLogEvery == 0) {
        KELD_LOG(kKeldInfo, "[Info][EC]: speed buffer far data, cnt:%d \n", inputCalls_);
      }
    }
  }
  const CDatBuf* capture = heldCapture_.get();
  if (!capture->data() || !out->data() || !capType_ || !refType_) return keld::kGenericError;
  const int32_t samples = CaptureToMono();
  if (samples < 0) return keld::kGenericError;
  if (Dumping()) DumpWrite(dumpCap_, capture_, samples);
  SetMode();
  return RunModule(out, samples);
}

// Callers hold lock_. Drops everything recorded under the old formats and initialises the module
// with the present ones. A refusal by the module shows in moduleReady_ and not in the result,
// which is an error only when no module exists.
int32_t CSpeexEC::ECReInit() {
  if (!module_) {
    KELD_LOG(kKeldInfo, "[Info][EC]:ECReInit, pstAecmaecHandle is NULL \n");
    return keld::kGenericError;
  }
  alignStarted_ = false;
  const auto farRate = static_cast<int32_t>(RateOf(refType_.get()));
  const auto capRate = static_cast<int32_t>(RateOf(capType_.get()));
  const auto outRate = static_cast<int32_t>(RateOf(outType_.get()));
  CKELDEngineStat* stat = CKELDEngineStat::GetInstance();
  const bool middleware = stat && stat->facts.middleware;
  // Quality 1 needs an output above 16000 Hz and no middleware, so 48000 gives 1 and 16000 gives
  // 0. The older model B is held at 0 whatever the rate.
  int32_t quality = !middleware && outRate > 16000 ? 1 : 0;
  if (machineType_ == kMachineOlderModelB) quality = 0;
  const int32_t r = Aecmaec_Init(module_, farRate, capRate, outRate, quality);
  // A rate the module refuses leaves it on its old rates: frames then pass through.
  moduleReady_ = r == 0;
  KELD_LOG(kKeldInfo, "[Info][EC] Aecmaec_Init, nQuality:%d,DelayEst:1\n", quality);
  reference_.Clear();
  farendQueue_.Clear();
  queueOut_ = queueIn_ = 0;
  captureFrames_ = referenceFrames_ = 0;
  surplus_ = 0;
  farFedWithEc_ = false;
  // Without statistics the scene counts as 0, which turns the reduction on.
  const int32_t scene = stat ? stat->Scene() : 0;
  const bool pimple = scene == 0 || scene == 6 || scene == 8;
  if (module_->postFilter) module_->postFilter->enablePimpleReduce = pimple ? 1 : 0;
  KELD_LOG(kKeldInfo,
           pimple ? "[Info][EC] set EnablePimpleReduce On, SessionMode:%d"
                  : "[Info][EC] set EnablePimpleReduce Off, SessionMode:%d",
           scene);
  KELD_LOG(kKeldInfo, "[Info][EC]:ECReInit, Aecmaec_Init error:%x\n", r);
  return keld::kOk;
}

void CSpeexEC::OpenDumps() {
  // Files already open are kept, so a repeated start without a stop goes on writing to them.
  if (!dumpCap_) dumpCap_ = OpenDump("cap");
  if (!dumpRend_) dumpRend_ = OpenDump("rend");
  if (!dumpOut_) dumpOut_ = OpenDump("processout");
  KELD_LOG(kKeldInfo, "[Info][EC] CSpeexEC open dump files \n");
}

// Can be called repeatedly, since each handle is nulled after closing.
void CSpeexEC::CloseDumps() {
  for (std::FILE** f : {&dumpCap_, &dumpRend_, &dumpOut_}) {
    if (*f) std::fclose(*f);
    *f = nullptr;
  }
}

// The capture type must be set first. The order below matters: ECReInit reads the types, the
// machine type and the module, so these are settled before it runs.
int32_t CSpeexEC::StartParser() {
  ScopedLock hold(lock_);
  outputTypeChanged_ = true;
  if (!capType_) return keld::kGenericError;
  // Without a reference type the capture's format stands in, so that FormatsValid can hold before
  // a reference format arrives.
  if (!refType_) {
    CPCMStrmType::CreateCopy(&refType_, capType_.get());
    reference_.SetStrmType(refType_.get());
  }
  if (CpuHasHypervisor()) KELD_LOG(kKeldInfo, "[Info][EC] It's Guest OS VM.\n");
  machineType_ = 0;
  jack35_ = false;
  uint32_t version = osVersion_;
  if (!version) {
    OSVersionInfo info;
    // If the query fails the version stays 0; neither branch below is taken, and xpOrVm_ keeps its
    // value.
    if (GetOSVersionInfo(&info) == 0) version = info.version;
  }
  CKELDEngineStat* stat = CKELDEngineStat::GetInstance();
  const bool laptop = stat && stat->facts.laptop;
  // The version alone picks the path; the hypervisor test above is only logged.
  if (version >= kTimeStampPathVersion) {
    KELD_LOG(kKeldInfo, "[Info][EC] Windows 7/10 ... \n");
    xpOrVm_ = false;
    machineType_ = kMachineVista;
    if (laptop && stat->facts.modelA) {
      machineType_ = kMachineVistaModelA;
      KELD_LOG(kKeldInfo, "[Info][EC]:StartParser, This is laptop model A! \n\n");
    }
  } else if (version) {
    KELD_LOG(kKeldInfo, "[Info][EC] Windows XP \n");
    xpOrVm_ = true;
    machineType_ = kMachineOlder;
    if (laptop && stat->facts.modelB) {
      machineType_ = kMachineOlderModelB;
      KELD_LOG(kKeldInfo, "[Info][EC]:StartParser, This is laptop model B XP! \n\n");
    }
  }
  if (!module_) {
    int32_t error = 0;
    module_ = Aecmaec_Creat(&error);
    if (!module_) KELD_LOG(kKeldInfo, "[Info][EC] Aecmaec_Creat fail.\n");
  }
  // Type setters called before the start found no module, so this is where their formats reach it.
  ECReInit();
  KELD_LOG(kKeldInfo, "[Info][EC]:StartParser, m_FarendQueue.Clear() \n");
  alignStarted_ = false;
  reference_.captureCount = reference_.referenceCount = 0;
  align1Count_ = align2Count_ = 0;
  // Both markers are looked up only here, so adding or removing a file takes effect at the next
  // start.
  rnnMarker_ = MarkerReadable("keld_OpenRNN.config");
  dumpMarker_ = MarkerReadable("EC_DUMP_PCM.config");
  if (dumpMarker_) {
    OpenDumps();
  } else {
    CloseDumps();
  }
  catchUp_ = false;
  surplus_ = leak10ms_ = 0;
  std::memset(shares_, 0, sizeof(shares_));
  std::memset(buckets_, 0, sizeof(buckets_));
  bucketTotal_ = captureFrames_ = referenceFrames_ = 0;
  lastCaptureTick_ = lastReferenceTick_ = 0;
  // Restarting the count brings back the rules for the first calls: the queue path empties its
  // queue again and the interval logs stay silent.
  inputCalls_ = 0;
  return keld::kOk;
}

// Afterwards ProcessOutput returns an error until StartParser creates a new module.
int32_t CSpeexEC::StopParser() {
  ScopedLock hold(lock_);
  reference_.Clear();
  if (module_) Aecmaec_Free(module_);
  module_ = nullptr;
  moduleReady_ = false;
  KELD_LOG(kKeldInfo, "[Info][EC]StopParser Aecmaec_Free \n");
  CloseDumps();
  // The types themselves are kept, so StartParser can run again without new ones.
  outTypeUnset_ = refTypeUnset_ = capTypeUnset_ = true;
  return keld::kOk;
}
