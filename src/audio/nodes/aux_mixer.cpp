/*
 * Passes one audio stream through while mixing extra sound into it. ProcessInput keeps a single
 * frame and adopts its format if it changed; ProcessOutput then silences it if the microphone is
 * off, adds the host's frame and the callbacks' frame, copies the result out and publishes it to
 * the observer and the statistics. Between the two calls the frame lives in held_, and the stored
 * type_ decides the frame size used for mixing.
 */
#include "audio/nodes/aux_mixer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "audio/graph/log.h"
#include "audio/graph/result.h"
#include "audio/monitor/data_observer.h"
#include "audio/monitor/engine_stat.h"

namespace {

constexpr uint32_t kPcmBits = 16;
constexpr uint32_t kFramesPerSecond = 50;  // 20 ms frames
constexpr int32_t kSendPeak = 32767;

// Failed reads of eMixToSend, shared by every auxiliary mixer.
std::atomic<uint32_t> g_mixToSendFailures{0};

// a[i] = a[i] + b[i], held within +-32767.
void AddClamped(int16_t* a, const int16_t* b, uint32_t samples) {
  for (uint32_t i = 0; i < samples; ++i) {
    // The sum is formed as an int, so it cannot wrap before it is clamped: 30000 + 10000 becomes
    // 32767.
    a[i] = static_cast<int16_t>(std::clamp(a[i] + b[i], -kSendPeak, kSendPeak));
  }
}

int16_t* Samples(CDatBuf* b) { return reinterpret_cast<int16_t*>(b->data()); }

}  // namespace

// The fill callback is connected only if the observer already exists at this point; constructing
// the mixer does not create one.
CAuxInMix::CAuxInMix() : CParserBase("AuxInMix") {
  if (CKELDDataObserver* observer = CKELDDataObserver::GetInstanceIfCreated()) {
    syncFill_.Connect(observer, &CKELDDataObserver::UserDefinedVoiceDispose);
  }
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) stat->onReportMicStat(false);
}

CAuxInMix::~CAuxInMix() = default;

int32_t CAuxInMix::GetInPinCount(uint32_t* count) {
  if (!count) return keld::kNullPointer;
  *count = 1;
  return keld::kOk;
}

int32_t CAuxInMix::GetOutPinCount(uint32_t* count) {
  if (!count) return keld::kNullPointer;
  *count = 1;
  return keld::kOk;
}

// Another pin, a null type or a zero sample rate is ignored with kOk, leaving the stored type as
// it was. The same rate and channel count also keep the current copy.
int32_t CAuxInMix::SetInputType(uint32_t pin, CParStrmType* type) {
  if (pin != 0 || !type || type->GetAudioFormatPtr()->sampleRate == 0) return keld::kOk;
  const AudioFormat& f = *type->GetAudioFormatPtr();
  if (type_ && type_->GetAudioFormatPtr()->sampleRate == f.sampleRate &&
      type_->GetAudioFormatPtr()->channels == f.channels) {
    return keld::kOk;
  }
  type_.reset();
  CPCMStrmType::CreateCopy(&type_, type);
  return keld::kOk;
}

// The output format is the input format, so nothing is offered until an input type is stored, and
// then only index 0.
int32_t CAuxInMix::GetOutputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) {
  if (pin != 0 || !out) return keld::kInvalidArgument;
  if (index != 0 || !type_) return keld::kNoMoreItems;
  return type_->Clone(out);
}

int32_t CAuxInMix::SetOutputType(uint32_t pin, CParStrmType*) {
  return pin == 0 ? keld::kOk : keld::kInvalidArgument;
}

// Bytes in 20 ms: 48000 Hz with 4-byte blocks gives 960 * 4 = 3840. Without a type it is 0.
uint32_t CAuxInMix::FrameBytes() const {
  return type_ ? type_->GetAudioFormatPtr()->sampleRate / kFramesPerSecond * type_->BlockAlign()
               : 0;
}

// Dereferences type_, so callers have to check it first.
CAuxInMix::audio_param CAuxInMix::Params() const {
  const AudioFormat& f = *type_->GetAudioFormatPtr();
  return {f.sampleRate, f.channels, kPcmBits};
}

int32_t CAuxInMix::GetInAllocProps(uint32_t pin, AllocProps* out) {
  if (!out || !type_) return keld::kGenericError;
  *out = {1, FrameBytes(), 0};
  return keld::kOk;
}

int32_t CAuxInMix::GetOutAllocProps(uint32_t pin, AllocProps* out) {
  return GetInAllocProps(pin, out);
}

// Relaxed order is enough because the flag guards no other data; ProcessOutput reads it once per
// frame.
void CAuxInMix::SetMicOpen(bool open) {
  micOpen_.store(open, std::memory_order_relaxed);
  KELD_LOG(kKeldInfo, "[Info][KELD] CAuxInMix::SetMicOpen = %s\n", open ? "on" : "off");
}

// Only keeps the frame for the next ProcessOutput. A second input before that replaces the first,
// which is then never sent.
int32_t CAuxInMix::ProcessInput(uint32_t pin, CDatBuf* buffer) {
  if (pin != 0) return keld::kOk;
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) {
    stat->facts.auxInMs = stat->MsSinceTopologyCreated();
  }
  held_ = AVScopePtr<CDatBuf>::Retain(buffer);
  const CParStrmType* carried = buffer ? buffer->strmType() : nullptr;
  // The format is looked at only when the buffer is flagged as changed and carries a non-zero
  // rate; the stored type holds for the frames in between.
  if (carried && (buffer->flags & DBF_TYPE_CHANGED) && carried->GetAudioFormatPtr()->sampleRate) {
    const AudioFormat& f = *carried->GetAudioFormatPtr();
    KELD_LOG(kKeldInfo, "[Info][CAuxInMix]: Cap, ProcessInput, New Format: %d -- %d\n",
             f.sampleRate, f.channels);
    const AudioFormat* stored = type_ ? type_->GetAudioFormatPtr() : nullptr;
    if (!stored || stored->sampleRate != f.sampleRate || stored->bitsPerSample != f.bitsPerSample ||
        stored->channels != f.channels) {
      KELD_LOG(kKeldInfo, "[Info][CAuxInMix]: Cap, AVCheckInputType: %d -- %d\n", f.sampleRate,
               f.channels);
      SetInputType(0, buffer->strmType());
    }
  }
  return keld::kOk;
}

// Uses the output buffer as scratch space for the host's samples and adds them to the held frame;
// ProcessOutput overwrites the scratch data afterwards. A frame too large for the buffer counts as
// a failed read.
void CAuxInMix::AddHostFrame(CDatBuf* out, uint32_t frameBytes) {
  CKELDDataObserver* observer = CKELDDataObserver::GetInstanceIfCreated();
  if (!observer || !observer->isEnabled(eMixToSend)) return;
  const audio_param ap = Params();
  // The host's frame is read into the output buffer: never more than it holds.
  const bool fits = frameBytes <= out->capacity();
  if (fits && observer->ReadData(eMixToSend, Samples(out), frameBytes, &ap) == 0) {
    // A host frame that does not match the held frame's length is read but not mixed, and does not
    // count as a failure.
    if (frameBytes == held_->length())
      AddClamped(Samples(held_.get()), Samples(out), frameBytes / 2);
    return;
  }
  const uint32_t failures = g_mixToSendFailures.fetch_add(1, std::memory_order_relaxed) + 1;
  // Reaching the threshold logs once and restarts the count, which keeps a lasting failure from
  // logging on every frame.
  if (failures >= kReadFailuresPerLog) {
    KELD_LOG(kKeldInfo, "can not get mix to send data,indev pull mixtosend data %d counts\n",
             failures);
    g_mixToSendFailures.store(0, std::memory_order_relaxed);
  }
}

void CAuxInMix::AddSyncFrame(uint32_t frameBytes) {
  CKELDDataObserver* observer = CKELDDataObserver::GetInstanceIfCreated();
  if (!observer || !observer->isEnabled(eSyncMixtosend) || !type_) return;
  // The callbacks write a whole frame into the fill buffer: it must hold one.
  if (frameBytes != held_->length() || frameBytes > kFillBytes) return;
  // Cleared first so that samples the callbacks leave unwritten add silence and not the previous
  // frame's sound.
  std::memset(fill_, 0, sizeof(fill_));
  const audio_param ap = Params();
  syncFill_.Emit(eSyncMixtosend, fill_, frameBytes, &ap);
  // Runs after the host's frame and clamps again, so order matters near the limit: 30000 + 10000
  // is held at 32767, and adding -5000 then gives 27767, not 32767.
  AddClamped(Samples(held_.get()), fill_, frameBytes / 2);
}

// The mix ends up in held_, not in out, which is just cleared and lent as scratch. Without a type
// there is no frame size, so the held frame stays as it is.
int32_t CAuxInMix::MixIn(CDatBuf* out) {
  if (!out || !held_ || !out->data() || !held_->data()) return keld::kNeedInput;
  std::memset(out->data(), 0, out->capacity());
  if (!type_) return keld::kOk;
  const uint32_t frameBytes = FrameBytes();
  AddHostFrame(out, frameBytes);
  AddSyncFrame(frameBytes);
  return keld::kOk;
}

void CAuxInMix::Publish(CDatBuf* out) {
  const auto* s = reinterpret_cast<const int16_t*>(out->data());
  const uint32_t samples = s ? out->length() / 2 : 0;
  uint32_t peak = 0;
  // std::abs works on an int here, so -32768 counts as 32768 without overflow.
  for (uint32_t i = 0; i < samples; ++i) peak = std::max<uint32_t>(peak, std::abs(s[i]));
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) stat->SetSendStreamLevel(peak);

  CKELDDataObserver* observer = CKELDDataObserver::GetInstanceIfCreated();
  if (!observer || !type_ || !s) return;
  const audio_param ap = Params();
  if (observer->isEnabled(eSend) && out->length() > 0) {
    observer->WriteData(eSend, s, out->length(), &ap);
  }
  if (observer->isEnabled(eSrcSyncSend)) {
    // Gets a writable pointer to the outgoing samples and comes last, so anything it changes
    // appears in neither the reported level nor the eSend data.
    observer->UserDefinedVoiceDispose(eSrcSyncSend, Samples(out), out->length(), &ap);
  }
}

int32_t CAuxInMix::ProcessOutput(uint32_t pin, CDatBuf* out) {
  if (pin != 0) return keld::kOk;
  if (!held_) return keld::kNoMoreItems;
  // Taking the frame out of held_ means each input is delivered once; another call without new
  // input returns kNoMoreItems.
  AVScopePtr<CDatBuf> frame = std::move(held_);
  // An end-of-stream buffer is forwarded without muting, mixing or publishing.
  if (frame->flags & DBF_EOS) return frame->CopyTo(out);
  // Put back for the duration of the mix, because MixIn and its helpers work on held_.
  held_ = frame;
  // Muting comes before the mix, so a closed microphone silences only the captured sound and the
  // host's and callbacks' audio is still sent.
  if (!micOpen() && frame->data()) std::memset(frame->data(), 0, frame->length());
  MixIn(out);
  held_.reset();
  if (!out) return keld::kOk;
  // Must follow MixIn, which used out as scratch, and precede Publish, which reads the final
  // samples from out.
  frame->CopyTo(out);
  Publish(out);
  return keld::kOk;
}
