/*
 * Presents several render devices to the graph as one node. Settings such as the format, type,
 * stream mode, context and sink go to every candidate, so a device selected later has already been
 * given them; start, stop, input frames, volume and queries go to the current device alone.
 * current_ is a raw pointer into candidates_, whose contents change only in construction and
 * destruction, and after construction SelDev moves it.
 */
#include "audio/device/render_wrapper.h"

#include "audio/device/device_numbering.h"
#include "audio/graph/parser_context.h"

COutDevWrap::COutDevWrap() : COutDevWrap(CreateRenderCandidates()) {}

COutDevWrap::COutDevWrap(std::vector<std::unique_ptr<CAudRndBase>> candidates)
    : CAudRndBase("OutDevWrap") {
  ScopedLock hold(lock_);
  candidates_ = std::move(candidates);
  int32_t base = 0;
  // Joint index 0 is the starting selection. If no candidate owns it, current_ stays null and the
  // macro's forwarders answer -1 until SelDev finds an owner.
  if (CAudRndBase* owner = MapDeviceIndex(candidates_, 0, &base)) {
    current_.store(owner);
    owner->SelDev(0 - base);
  }
}

COutDevWrap::~COutDevWrap() {
  ScopedLock hold(lock_);
  // Cleared before the candidates are destroyed, so current_ is not left pointing at a deleted
  // device.
  current_.store(nullptr);
  candidates_.clear();
}

int32_t COutDevWrap::GetDevCnt(uint32_t* count) {
  if (!count) return -1;
  *count = TotalDeviceCount(candidates_);
  return 0;
}

int32_t COutDevWrap::GetDevName(int32_t index, char* name, uint32_t nameSize, char* id,
                                uint32_t idSize) {
  return JointDeviceName(candidates_, current_.load(), index, name, nameSize, id, idSize);
}

int32_t COutDevWrap::SelDev(int32_t index) {
  CAudRndBase* dropped = nullptr;
  int32_t result = -1;
  {
    ScopedLock hold(lock_);
    int32_t base = 0;
    if (index >= 0) {
      // The index is kept even when no candidate owns it: current_ then becomes null, the result
      // is -1, and GetSelDev reports the index asked for.
      selected_.store(index);
      // Moving between two indexes of one candidate gives the same pointer back, so nothing is
      // dropped and the switch is left to that device's own SelDev.
      CAudRndBase* previous = current_.exchange(MapDeviceIndex(candidates_, index, &base));
      if (previous != current_.load()) dropped = previous;
    }
    CAudRndBase* c = current_.load();
    // Subtracting base turns the joint index into the device's own: index 3 with a base of 2
    // selects its device 1. A negative index leaves selected_ and current_ alone and is passed on
    // unchanged.
    if (c) result = c->SelDev(index >= 0 ? index - base : index);
  }
  // Stops and starts reach only the current device, so one that is dropped while it plays
  // would keep pulling the graph with nothing left to stop it. Stopped outside the lock: its
  // render thread may ask the wrapper for the play position while it is joined.
  if (dropped && dropped->IsRunning()) {
    dropped->BeforeStopParser();
    dropped->StopParser();
  }
  return result;
}

int32_t COutDevWrap::GetSelDev(uint32_t* index) {
  if (!index) return -1;
  *index = static_cast<uint32_t>(selected_.load());
  return 0;
}

int32_t COutDevWrap::SetInputFormat(uint32_t rate, uint32_t channels) {
  CAudRndBase* c = current_.load();
  // The current device comes last because its answer is the result; the others' answers are
  // dropped. Without a current device the candidates still get the format, though the caller sees
  // -1.
  for (const auto& candidate : candidates_) {
    if (candidate.get() != c) candidate->SetInputFormat(rate, channels);
  }
  return c ? c->SetInputFormat(rate, channels) : -1;
}

int32_t COutDevWrap::SetSilentOutput() {
  for (const auto& c : candidates_) c->SetSilentOutput();
  return 0;
}

int32_t COutDevWrap::SetDeviceEnumerator(CWinDeviceEnumerator* enumerator) {
  for (const auto& c : candidates_) c->SetDeviceEnumerator(enumerator);
  return 0;
}

int32_t COutDevWrap::SetInputType(uint32_t pin, CParStrmType* type) {
  for (const auto& c : candidates_) c->SetInputType(pin, type);
  // Only the base's answer is returned, so a candidate's refusal of the type does not reach the
  // caller.
  return CAudRndBase::SetInputType(pin, type);
}

int32_t COutDevWrap::SetInStrmMode(uint32_t pin, uint32_t mode) {
  int32_t result = 0;
  // The result stays 0 only if every candidate answers 0; one -1 among zeros makes it -1.
  for (const auto& c : candidates_) result |= c->SetInStrmMode(pin, mode);
  return result;
}

int32_t COutDevWrap::SetContext(CParCtx* context) {
  for (const auto& c : candidates_) c->SetContext(context);
  return CAudRndBase::SetContext(context);
}

int32_t COutDevWrap::SetNotify(CParserNotify* sink) {
  for (const auto& c : candidates_) c->SetNotify(sink);
  return CAudRndBase::SetNotify(sink);
}

int32_t COutDevWrap::GetPlayPosition(uint64_t* position, uint64_t* clock) {
  ScopedLock hold(lock_);
  CAudRndBase* c = current_.load();
  return c ? c->GetPlayPosition(position, clock) : -1;
}

int32_t COutDevWrap::GetLevel(uint32_t* level) {
  ScopedLock hold(lock_);
  CAudRndBase* c = current_.load();
  return c ? c->GetLevel(level) : -1;
}

// Forwarded to the current device as they are; -1 without one.
#define VZ_FORWARD(call)            \
  CAudRndBase* c = current_.load(); \
  return c ? c->call : -1

int32_t COutDevWrap::GetInputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) {
  // The macro loads current_ once, so the null test and the call see the same device. It expands
  // to a declaration and a return, so it has to be the whole body.
  VZ_FORWARD(GetInputType(pin, index, out));
}
int32_t COutDevWrap::ProcessInput(uint32_t pin, CDatBuf* buffer) {
  VZ_FORWARD(ProcessInput(pin, buffer));
}
int32_t COutDevWrap::StartParser() { VZ_FORWARD(StartParser()); }
int32_t COutDevWrap::StopParser() { VZ_FORWARD(StopParser()); }
int32_t COutDevWrap::AfterStartParser() { VZ_FORWARD(AfterStartParser()); }
int32_t COutDevWrap::BeforeStopParser() { VZ_FORWARD(BeforeStopParser()); }
int32_t COutDevWrap::GetDevOpTrace(uint32_t* bits) { VZ_FORWARD(GetDevOpTrace(bits)); }
int32_t COutDevWrap::GetVolume(uint32_t* volume) { VZ_FORWARD(GetVolume(volume)); }
int32_t COutDevWrap::SetVolume(uint32_t volume) { VZ_FORWARD(SetVolume(volume)); }
int32_t COutDevWrap::EnableLevel(bool enable) { VZ_FORWARD(EnableLevel(enable)); }
int32_t COutDevWrap::GetLevelValue() { VZ_FORWARD(GetLevelValue()); }
int32_t COutDevWrap::GetRenderSessionVolume(float* v) { VZ_FORWARD(GetRenderSessionVolume(v)); }
int32_t COutDevWrap::GetRenderSessionMute(bool* m) { VZ_FORWARD(GetRenderSessionMute(m)); }
int32_t COutDevWrap::SetRenderSessionVolume(float v) { VZ_FORWARD(SetRenderSessionVolume(v)); }
int32_t COutDevWrap::SetRenderSessionMute(bool m) { VZ_FORWARD(SetRenderSessionMute(m)); }
int32_t COutDevWrap::GetCurrentDeviceInfo(char* name, uint32_t nameSize, char* id,
                                          uint32_t idSize) {
  VZ_FORWARD(GetCurrentDeviceInfo(name, nameSize, id, idSize));
}
int32_t COutDevWrap::SetDeviceList(const DeviceListEntry* entries, int32_t count) {
  VZ_FORWARD(SetDeviceList(entries, count));
}
int32_t COutDevWrap::GetMuteState(bool* muted) { VZ_FORWARD(GetMuteState(muted)); }
int32_t COutDevWrap::IsDevAvailable() { VZ_FORWARD(IsDevAvailable()); }
int32_t COutDevWrap::GetDevStatusFlags(uint8_t* bits) { VZ_FORWARD(GetDevStatusFlags(bits)); }
int32_t COutDevWrap::GetRenderInfo(RenderInfo* out) { VZ_FORWARD(GetRenderInfo(out)); }
int32_t COutDevWrap::SetMicPlaybackMute(bool mute) { VZ_FORWARD(SetMicPlaybackMute(mute)); }

#undef VZ_FORWARD

bool COutDevWrap::IsRunning() {
  CAudRndBase* c = current_.load();
  // The macro's -1 would convert to true here; without a device the answer has to be false.
  return c && c->IsRunning();
}
