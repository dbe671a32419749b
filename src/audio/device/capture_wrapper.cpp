/*
 * Joins several capture devices into a single graph node. SelDev turns a joint index into a
 * candidate and that candidate's own index, publishes the candidate in current_ and takes its
 * output type over into the wrapper's node. The one-line forwarders then load current_ and pass
 * their call on. Output format, level switch, enumerator, context and notify sink go to every
 * candidate instead, so they do not depend on which one is selected. The functions at the end hand
 * the factory lists a way to build this wrapper and its render counterpart.
 */
#include "audio/device/capture_wrapper.h"

#include "audio/device/device_factory.h"
#include "audio/device/device_numbering.h"
#include "audio/device/render_wrapper.h"
#include "audio/graph/parser_context.h"

namespace {
// The property record that the wrapper answers with -1 in its result word.
constexpr uint32_t kRefusedPropertyBytes = 544;
}  // namespace

CInDevWrap::CInDevWrap() : CInDevWrap(CreateCaptureCandidates()) {}

CInDevWrap::CInDevWrap(std::vector<std::unique_ptr<CAudCapBase>> candidates)
    : CAudCapBase("InDevWrap") {
  candidates_ = std::move(candidates);
  // The first candidate is made current before the selection, because SelDev(0) returns early when
  // no candidate holds index 0 and would otherwise leave current_ null.
  if (!candidates_.empty()) current_.store(candidates_.front().get());
  SelDev(0);
}

CInDevWrap::~CInDevWrap() {
  // Cleared before the candidates are destroyed, so a forwarder that loads it from here on answers
  // -1 instead of calling into a deleted device.
  current_.store(nullptr);
  candidates_.clear();
}

// The refusal travels only in the record's result word, hence the const_cast; the return value is
// 0 for every record, null included.
int32_t CInDevWrap::HandleProperty(const PropertyHeader* record) {
  if (record && record->size == kRefusedPropertyBytes) {
    const_cast<PropertyHeader*>(record)->result = static_cast<uint32_t>(-1);
  }
  return 0;
}

int32_t CInDevWrap::GetDevCnt(uint32_t* count) {
  if (!count) return -1;
  *count = TotalDeviceCount(candidates_);
  return 0;
}

int32_t CInDevWrap::GetDevName(int32_t index, char* name, uint32_t nameSize, char* id,
                               uint32_t idSize) {
  return JointDeviceName(candidates_, current_.load(), index, name, nameSize, id, idSize);
}

// A negative index skips the mapping: it goes unchanged to the current device, and selected_ keeps
// its value.
int32_t CInDevWrap::SelDev(int32_t index) {
  ScopedLock hold(lock_);
  int32_t base = 0;
  if (index >= 0) {
    CAudCapBase* owner = MapDeviceIndex(candidates_, index, &base);
    // An index that no candidate holds keeps the current device.
    if (!owner) return -1;
    // Both are stored before the device is asked to select, so a failure further down still leaves
    // the new selection in place.
    selected_.store(static_cast<uint32_t>(index));
    current_.store(owner);
  }
  CAudCapBase* c = current_.load();
  if (!c) return -1;
  // The device counts from its own first entry: with base 2, joint index 3 reaches it as 1.
  const int32_t selected = c->SelDev(index >= 0 ? index - base : index);
  AVScopePtr<CParStrmType> type;
  const int32_t got = c->GetOutputType(0, 0, &type);
  c->SetOutputType(0, type.get());
  // The qualified call sets only the wrapper's own type; the override would send the type to the
  // device a second time.
  const int32_t own = CAudCapBase::SetOutputType(0, type.get());
  // Zero only when all three answers are zero. A nonzero value can mix the bits of several codes,
  // so compare it with zero only.
  return selected | own | got;
}

int32_t CInDevWrap::GetSelDev(uint32_t* index) {
  if (!index) return -1;
  *index = selected_.load();
  return 0;
}

int32_t CInDevWrap::GetLevel(uint32_t* level) {
  // SelDev holds the same lock, so the current device cannot change during the read.
  ScopedLock hold(lock_);
  CAudCapBase* c = current_.load();
  return c ? c->GetLevel(level) : -1;
}

int32_t CInDevWrap::EnableLevel(bool enable) {
  for (const auto& c : candidates_) c->EnableLevel(enable);
  return 0;
}

// The device's answer is dropped; the result is that of the wrapper's own node.
int32_t CInDevWrap::SetOutputType(uint32_t pin, CParStrmType* type) {
  if (CAudCapBase* c = current_.load()) c->SetOutputType(pin, type);
  return CAudCapBase::SetOutputType(pin, type);
}

int32_t CInDevWrap::SetOutputFormat(uint32_t rate, uint32_t channels) {
  CAudCapBase* c = current_.load();
  for (const auto& candidate : candidates_) {
    if (candidate.get() != c) candidate->SetOutputFormat(rate, channels);
  }
  return c ? c->SetOutputFormat(rate, channels) : -1;
}

int32_t CInDevWrap::SetDeviceEnumerator(CWinDeviceEnumerator* enumerator) {
  for (const auto& c : candidates_) c->SetDeviceEnumerator(enumerator);
  return 0;
}

int32_t CInDevWrap::SetContext(CParCtx* context) {
  for (const auto& c : candidates_) c->SetContext(context);
  return CAudCapBase::SetContext(context);
}

int32_t CInDevWrap::SetNotify(CParserNotify* sink) {
  for (const auto& c : candidates_) c->SetNotify(sink);
  return CAudCapBase::SetNotify(sink);
}

// Reports zero bytes, meaning no frame, in place of the base's silence.
int32_t CInDevWrap::FillBuffer(uint8_t*, uint32_t, uint32_t*, uint32_t*, uint64_t* position) {
  if (position) *position = 0;
  return 0;
}

// Forwarded to the current device as they are; -1 without one.
#define VZ_FORWARD(call)            \
  CAudCapBase* c = current_.load(); \
  return c ? c->call : -1

// Each forwarder loads current_ once, so the null test and the call use the same pointer even if a
// selection happens in between.
int32_t CInDevWrap::GetOutputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) {
  VZ_FORWARD(GetOutputType(pin, index, out));
}
int32_t CInDevWrap::StartParser() { VZ_FORWARD(StartParser()); }
int32_t CInDevWrap::StopParser() { VZ_FORWARD(StopParser()); }
int32_t CInDevWrap::AfterStartParser() { VZ_FORWARD(AfterStartParser()); }
int32_t CInDevWrap::BeforeStopParser() { VZ_FORWARD(BeforeStopParser()); }
int32_t CInDevWrap::IsCoreAudioOS() { VZ_FORWARD(IsCoreAudioOS()); }
int32_t CInDevWrap::SelectLineCapture() { VZ_FORWARD(SelectLineCapture()); }
int32_t CInDevWrap::HasLineCapture() { VZ_FORWARD(HasLineCapture()); }
int32_t CInDevWrap::IsLineCaptureSelected() { VZ_FORWARD(IsLineCaptureSelected()); }
int32_t CInDevWrap::GetMicBoostLevel(float* level, float* minimum, float* maximum, float* step) {
  VZ_FORWARD(GetMicBoostLevel(level, minimum, maximum, step));
}
int32_t CInDevWrap::SetMicBoostLevel(int32_t mode) { VZ_FORWARD(SetMicBoostLevel(mode)); }
int32_t CInDevWrap::IsLevelEnabled(uint8_t* enabled) { VZ_FORWARD(IsLevelEnabled(enabled)); }
int32_t CInDevWrap::SelectMicCapture() { VZ_FORWARD(SelectMicCapture()); }
int32_t CInDevWrap::GetMicBoost(uint8_t* on) { VZ_FORWARD(GetMicBoost(on)); }
int32_t CInDevWrap::SetMicBoost(bool on) { VZ_FORWARD(SetMicBoost(on)); }
int32_t CInDevWrap::GetCurfDBVol(float* db) { VZ_FORWARD(GetCurfDBVol(db)); }
int32_t CInDevWrap::CaptureSupported() { VZ_FORWARD(CaptureSupported()); }
int32_t CInDevWrap::EnableCapTimer(bool enable) { VZ_FORWARD(EnableCapTimer(enable)); }
int32_t CInDevWrap::SetVirtualMicGainMode(uint32_t mode) {
  VZ_FORWARD(SetVirtualMicGainMode(mode));
}
int32_t CInDevWrap::SetVirtual_Mic_Gain(uint32_t volume) {
  VZ_FORWARD(SetVirtual_Mic_Gain(volume));
}
int32_t CInDevWrap::GetDevOpTrace(uint32_t* bits) { VZ_FORWARD(GetDevOpTrace(bits)); }
int32_t CInDevWrap::GetVolume(uint32_t* volume) { VZ_FORWARD(GetVolume(volume)); }
int32_t CInDevWrap::SetVolume(uint32_t volume) { VZ_FORWARD(SetVolume(volume)); }
int32_t CInDevWrap::GetLevelValue() { VZ_FORWARD(GetLevelValue()); }
int32_t CInDevWrap::GetCurrentDeviceInfo(char* name, uint32_t nameSize, char* id, uint32_t idSize) {
  VZ_FORWARD(GetCurrentDeviceInfo(name, nameSize, id, idSize));
}
int32_t CInDevWrap::SetDeviceList(const DeviceListEntry* entries, int32_t count) {
  VZ_FORWARD(SetDeviceList(entries, count));
}
int32_t CInDevWrap::GetMuteState(bool* muted) { VZ_FORWARD(GetMuteState(muted)); }
int32_t CInDevWrap::IsDevAvailable() { VZ_FORWARD(IsDevAvailable()); }
int32_t CInDevWrap::GetDevStatusFlags(uint8_t* bits) { VZ_FORWARD(GetDevStatusFlags(bits)); }

#undef VZ_FORWARD

// Written out because the forwarders' -1 would convert to true here; without a device the answer
// must be false.
bool CInDevWrap::IsRunning() {
  CAudCapBase* c = current_.load();
  return c && c->IsRunning();
}

namespace {

std::unique_ptr<CAudCapBase> NewCaptureWrapper() { return std::make_unique<CInDevWrap>(); }
std::unique_ptr<CAudRndBase> NewRenderWrapper() { return std::make_unique<COutDevWrap>(); }

}  // namespace

void RegisterWrapperFactories(bool capture, bool render) {
  if (capture) AppendCaptureDeviceFactoryOnce(&NewCaptureWrapper);
  if (render) AppendRenderDeviceFactoryOnce(&NewRenderWrapper);
}
