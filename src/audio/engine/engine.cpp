/*
 * Runs the voice engine behind its interface pointers: builds the topology on demand, starts and
 * stops it, selects devices, feeds it network packets and passes its events to one notify object.
 * StartStopLock orders the control calls, createLock_ guards the building, readyLock_ the ready
 * flags and notifyLock_ the callback. The engine itself is counted by CreateInstance and
 * DestroyInstance, while the slot that hands out the interfaces outlives it. An EngineCall holds
 * the engine in place for one call, and the destructor waits for such calls to end.
 */
#include "audio/engine/engine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/engine/accompaniment/accompaniment_players.h"
#include "audio/engine/engine_facets.h"
#include "audio/graph/dump.h"
#include "audio/graph/log.h"
#include "audio/graph/os_version.h"
#include "audio/graph/result.h"
#include "audio/graph/time_consumption.h"
#include "audio/monitor/data_observer.h"
#include "audio/monitor/engine_stat.h"
#include "platform/os/clock.h"

namespace {

constexpr int32_t kSrcMixToSend = 1;
constexpr int32_t kSrcSyncMixToSend = 7;
constexpr int32_t kObserverSources = 18;

// Serialises start, stop, uninitialisation and device selection of every engine.
CKYBLock& StartStopLock() {
  // Allocated once and never deleted, so the lock is still there for an engine that is stopped
  // while the process exits.
  static CKYBLock* lock = new CKYBLock();
  return *lock;
}

// Cut to 32 bits, so times are compared by unsigned subtraction, which stays right across one
// wrap: 0x10 - 0xFFFFFFF0 gives 32 ms.
uint32_t TickMs() { return static_cast<uint32_t>(SystemClock().NowMs()); }

const char* YesNo(bool on) { return on ? "Y" : "N"; }

}  // namespace

// Slot and call guard.

EngineSlot::EngineSlot() : facets_(std::make_unique<EngineFacets>(*this)) {}
EngineSlot::~EngineSlot() = default;

void EngineSlot::Attach(CEngine* engine) {
  std::lock_guard<std::mutex> hold(mutex_);
  engine_ = engine;
}

// Clears the pointer first, so that new calls find no engine, then waits for the counted ones; the
// wait gives up the mutex, which lets them finish. It must not run inside an EngineCall of the
// same thread, since that count would never reach 0.
void EngineSlot::Detach() {
  std::unique_lock<std::mutex> hold(mutex_);
  engine_ = nullptr;
  idle_.wait(hold, [this] { return calls_ == 0; });
}

// Taking the pointer and counting the call happen under one mutex, so Detach either hides the
// engine from this call or waits for it. With no engine attached nothing is counted, and the
// destructor tests engine_ to match.
EngineCall::EngineCall(EngineSlot& slot) : slot_(slot) {
  std::lock_guard<std::mutex> hold(slot_.mutex_);
  engine_ = slot_.engine_;
  if (engine_) ++slot_.calls_;
}

EngineCall::~EngineCall() {
  if (!engine_) return;
  std::lock_guard<std::mutex> hold(slot_.mutex_);
  if (--slot_.calls_ == 0) slot_.idle_.notify_all();
}

// The engine.

CEngine::CEngine(EngineSlot& slot, uint32_t osVersion)
    : slot_(slot), osVersion_(osVersion), deviceStartReferenceMs_(TickMs()) {
  // The statistics come first because RecordSystem writes the system's name and version into them.
  stat_ = CKELDEngineStat::CreateInstance();
  RecordSystem();
  stat_->EnableEngineStatReport(true);
  observer_ = CKELDDataObserver::CreateInstance();
  players_ = std::make_unique<AccompanimentPlayers>(*observer_);
  observer_->bitStreamChanged.Connect(this, &CEngine::OnDataObserverChanged);
  stat_->playoutDelayChanged.Connect(this, &CEngine::OnEngineStatSignal);
  stat_->OnReportEngineRunState(E_CREATE);
  // Attached last: from here on other threads can reach the engine through the slot, so everything
  // above must be in place.
  slot_.Attach(this);
}

// Takes things down in the order their users allow. Outside calls are drained first, and the delay
// signal is disconnected before the topology it uses goes. The players go before the observer they
// were built on, and the statistics last, since the E_DESTROY report still needs them.
CEngine::~CEngine() {
  slot_.Detach();
  stat_->playoutDelayChanged.Disconnect(this);
  {
    ScopedLock hold(StartStopLock());
    // The view is cleared before the object is freed, so a later lookup finds null and not a
    // dangling pointer.
    topoView_.store(nullptr);
    topo_.reset();
  }
  observer_->bitStreamChanged.Disconnect(this);
  players_.reset();
  CKELDDataObserver::DestroyInstance();
  stat_->OnReportEngineRunState(E_DESTROY);
  CKELDEngineStat::DestroyEngineStatInstance();
}

CKYBLock& CEngine::startStopLock() { return StartStopLock(); }

// Builds the topology once; a second call fails with kGenericError. MakeSureTopologyCreated calls
// this while holding createLock_, so that lock must let its own thread in again.
int32_t CEngine::ConfigRealise() {
  ScopedLock hold(createLock_);
  CKELDConfigImpl::ConfigRealise();
  if (topo_) {
    KELD_LOG(kKeldInfo, "[ERROR]  CEngine::Realise -- Configuration Already Realised !!! \n");
    return keld::kGenericError;
  }
  // A stream count of 0 or less is raised to 1 before it reaches the topology.
  const int32_t streams = stat_->getRecvMixStrmCnt();
  topo_ = std::make_unique<CMOXTopo>(committedFeatures(),
                                     static_cast<uint32_t>(streams > 0 ? streams : 1), osVersion_);
  topo_->SetEvents(this);
  // Published only after SetEvents. The release order lets a thread that loads the pointer with
  // acquire see the finished object.
  topoView_.store(topo_.get(), std::memory_order_release);
  return keld::kOk;
}

int32_t CEngine::MakeSureTopologyCreated() {
  // Lookups may come from several threads: the topology is made once.
  ScopedLock hold(createLock_);
  if (topo_) return keld::kOk;
  KELD_LOG(kKeldInfo, "[WARNING] CEngine::MakeSureConfigurationDeterminedAndTopoCreated !!!\n");
  ConfigBegin();
  ConfigRealise();
  if (!stat_->IsTopologyCreated()) stat_->OnReportMOXTopoCreate();
  return keld::kOk;
}

// Finds an interface by its id and builds the topology first, except for the two ids below. An
// unknown id also builds it before kItemNotFound is returned. On failure *out is null, provided
// out itself is not.
int32_t CEngine::GetInterface(const char* id, void** out) {
  if (!out) return keld::kNullPointer;
  *out = nullptr;
  if (!id) return keld::kNullPointer;
  // The configuration and the statistics are answered before the topology exists.
  const bool beforeTopology =
      std::strcmp(id, "keld_config") == 0 || std::strcmp(id, "keld_engine_stat_interface_id") == 0;
  if (!beforeTopology) MakeSureTopologyCreated();
  *out = slot_.facets().Find(id);
  return *out ? keld::kOk : keld::kItemNotFound;
}

// Before the topology exists the object is not stored, although the answer is kOk, so callers must
// fetch an interface that builds the topology first. A null notify ends the callbacks.
int32_t CEngine::SetNotify(CSpeechNotify* notify) {
  if (!topology()) {
    KELD_LOG(kKeldInfo, "SetNotify, m_pTopo == NULL, do nothing");
    return keld::kOk;
  }
  ScopedLock hold(notifyLock_);
  KELD_LOG(kKeldInfo, "CEngine::SetNotify %p\n", static_cast<void*>(notify));
  notify_ = notify;
  return keld::kOk;
}

// Calls out with notifyLock_ held, so once SetNotify has replaced the object on another thread,
// the old one is no longer being called. The callback must therefore not wait for a thread that is
// inside SetNotify. Event 0 stands for no event and is not passed on.
int32_t CEngine::Notify(uint32_t event, uint32_t a, uint32_t b) {
  ScopedLock hold(notifyLock_);
  if (!notify_ || event == 0) return keld::kNullPointer;
  return notify_->OnEvent(event, a, b);
}

void CEngine::OnTopologyEvent(uint32_t event, uint32_t a, uint32_t b) {
  switch (event) {
    case kEventVoiceActivity:
      Notify(kNotifyOwnVoice, a, b);
      break;
    case kEventCaptureNoData:
      Notify(kNotifyCaptureNoData, a, b);
      break;
    case kEventCaptureTooLittle:
      Notify(kNotifyCaptureTooLittle, a, b);
      break;
    case kEventEngineStarted:
      Notify(kNotifyEngineStarted, 0, 0);
      break;
    case kEventStreamState:
      Notify(kNotifyStreamState, a, b);
      break;
    case kEventJitterReady:
    case kEventCaptureReady:
    case kEventRenderReady: {
      uint32_t ms = 0;
      // The answer differs from 0 just for the event that completes the ready state, and ms is
      // filled in only then.
      if (OnParserReady(event, &ms) == kNotifyEngineReady) {
        KELD_LOG(kKeldInfo, " CALL CheckEngineReadyState: SpeechNotify ENGINE_READY\n");
        Notify(kNotifyEngineReady, ms, 0);
      }
      break;
    }
    default:
      break;
  }
}

// The 64-bit id travels as two halves, low one first: 0x100000002 arrives as a = 2, b = 1.
void CEngine::OnMemberVoice(uint64_t userId) {
  Notify(kNotifyMemberVoice, static_cast<uint32_t>(userId), static_cast<uint32_t>(userId >> 32));
}

// Raises the ready state at the end of a successful start. The flag is tested and set under
// readyLock_, but the callback runs after its release, so the callback does not hold up threads
// that ask IsEngineReady.
void CEngine::OnEngineStart() {
  bool raise = false;
  {
    ScopedLock hold(readyLock_);
    if (!engineReady_) engineReady_ = raise = true;
  }
  if (raise) {
    KELD_LOG(kKeldInfo, " CALL CheckEngineReadyState: SpeechNotify ENGINE_READY\n");
    Notify(kNotifyEngineReady, TickMs() - startTimeMs_, 0);
  }
}

// Records one ready event and returns kNotifyEngineReady when jitter, capture and render are all
// ready and the topology runs. engineReady_ then blocks a second notification until StopEngine
// clears the flags. OnEngineStart sets the same flag, so whichever comes first notifies.
uint32_t CEngine::OnParserReady(uint32_t event, uint32_t* ms) {
  if (!topology()) return 0;
  // Asked before readyLock_ is taken, so that lock is not held across the call into the topology.
  const bool started = topology()->IsStarted();
  ScopedLock hold(readyLock_);
  KELD_LOG(kKeldInfo,
           "CALL nEvent:%u m_pTopo:%p isEngineReady:%s isJitterReady:%s isCapReady:%s "
           "isRndReady:%s started:%s\n",
           event, static_cast<void*>(topology()), YesNo(engineReady_), YesNo(jitterReady_),
           YesNo(captureReady_), YesNo(renderReady_), YesNo(started));
  if (event == kEventJitterReady) jitterReady_ = true;
  if (event == kEventCaptureReady) captureReady_ = true;
  if (event == kEventRenderReady) renderReady_ = true;
  if (engineReady_ || !jitterReady_ || !captureReady_ || !renderReady_ || !started) return 0;
  engineReady_ = true;
  // One reading of the clock serves both durations: the one from the start of this run and the one
  // from the device reference time.
  const uint32_t now = TickMs();
  *ms = now - startTimeMs_;
  stat_->facts.deviceStartingMs = now - deviceStartReferenceMs_;
  stat_->facts.deviceTotalMs = *ms;
  KELD_LOG(kKeldInfo, "onReportDevCostTime nDeviceStartingTime: %u",
           stat_->facts.deviceStartingMs.load());
  KELD_LOG(kKeldInfo, "onReportDevCostTime nDeviceTotalTime: %u", *ms);
  return kNotifyEngineReady;
}

bool CEngine::IsEngineReady() {
  ScopedLock hold(readyLock_);
  return engineReady_;
}

// Resumes a paused engine, leaves a ready one alone, and otherwise initialises and starts the
// topology. It needs a topology, so an interface must have been fetched or the configuration
// realised before. On failure the error is returned and engineReady_ is not raised here, so the
// next call tries again.
int32_t CEngine::StartEngine() {
  ScopedLock hold(StartStopLock());
  KELD_TIME_SCOPE("");
  UpdateDumpFolderPrefix();
  // Tested before the ready state, because pausing goes through the observer and can leave the
  // engine ready; the check below would then return without resuming.
  if (observer_->IsPaused()) {
    observer_->Resume();
    stat_->onReportEnginePause(false);
    stat_->OnReportEngineRunState(E_RESUME);
    return keld::kOk;
  }
  if (IsEngineReady()) {
    KELD_LOG(kKeldInfo, "Has Started\n");
    return keld::kOk;
  }
  if (!topology()) return keld::kNullPointer;
  int32_t r = InternalInitEngine();
  if (r != keld::kOk) {
    KELD_LOG(kKeldInfo, "InternalInitEngine Failed\n");
    return r;
  }
  // Set before Start, since ready events may arrive while it runs and measure their time from
  // here.
  startTimeMs_ = TickMs();
  r = topology()->Start();
  if (r != keld::kOk) {
    // Not ready: undo the half start so that the next StartEngine really starts again.
    KELD_LOG(kKeldInfo, "[ERROR] Engine -- m_pTopo->Start() return error [%s]\n", GetErrorText(r));
    topology()->Stop();
    topology()->Uninit();
    return r;
  }
  {
    ScopedLock ready(readyLock_);
    // Counted as ready without waiting for a jitter event.
    jitterReady_ = true;
  }
  // The ready notification goes out before the started one, unless an event on another thread has
  // already raised it.
  OnEngineStart();
  OnTopologyEvent(kEventEngineStarted, 0, 0);
  stat_->OnReportEngineRunState(E_START);
  return keld::kOk;
}

// Logs the system, reports E_INIT and initialises the topology. The caller must have checked that
// there is one. On failure StartEngine returns the code at once, without Stop or Uninit.
int32_t CEngine::InternalInitEngine() {
  ReportSystem();
  KELD_LOG(kKeldInfo, "KELD: InitEngine() [%p]\n", static_cast<void*>(this));
  KELD_TIME_SCOPE("");
  stat_->OnReportEngineRunState(E_INIT);
  const int32_t r = topology()->Init();
  if (r != keld::kOk) {
    KELD_LOG(kKeldInfo, "[ERROR] Engine -- m_pTopo->Init() return error [%s]\n", GetErrorText(r));
  }
  return r;
}

// Stops and uninitialises the topology. A failed stop is logged but does not hold back the rest,
// so the flags, the observers and the topology are still dealt with.
int32_t CEngine::StopEngine() {
  ScopedLock hold(StartStopLock());
  CloseAllDumps();
  if (!topology()) {
    KELD_LOG(kKeldInfo, "StopEngine, m_pTopo == NULL, do nothing");
    return keld::kOk;
  }
  stat_->OnReportEngineRunState(E_STOP);
  const int32_t stop = topology()->Stop();
  if (stop != keld::kOk) {
    KELD_LOG(kKeldWarning, "[ERROR] Engine -- StopEngine return error [%s]\n", GetErrorText(stop));
  }
  {
    ScopedLock ready(readyLock_);
    // Without this the next StartEngine would answer "Has Started" and do nothing. It also makes
    // the receive methods drop packets until the engine is ready again.
    engineReady_ = jitterReady_ = captureReady_ = renderReady_ = false;
  }
  KELD_LOG(kKeldInfo, "KELD: UninitEngine() [%p]\n", static_cast<void*>(this));
  // Registrations do not survive a stop: sources 0 to 17 are emptied before Uninit, and observers
  // have to register again for the next run.
  for (int32_t src = 0; src < kObserverSources; ++src) observer_->unreg_all(src);
  const int32_t uninit = topology()->Uninit();
  stat_->OnReportEngineRunState(E_UNINIT);
  if (uninit != keld::kOk) {
    KELD_LOG(kKeldWarning, "[ERROR] %s -- return error [%s]\n", "InternalUninitEngine",
             GetErrorText(uninit));
  }
  // The codes are joined bit by bit, so after two failures the result may match neither; compare
  // it only with kOk.
  return stop | uninit;
}

void CEngine::RecordSystem() {
  OSVersionInfo os;
  if (GetOSVersionInfo(&os) != 0) return;
  EngineStatFacts& facts = stat_->facts;
  std::snprintf(facts.osName, sizeof(facts.osName), "%s", "Windows");
  // At most 63 characters of the text.
  std::snprintf(facts.osVersion, sizeof(facts.osVersion), "%.63s", os.text);
}

void CEngine::ReportSystem() {
  OSVersionInfo os;
  if (GetOSVersionInfo(&os) == 0) {
    // The build is the version text's last number.
    const char* dot = std::strrchr(os.text, '.');
    // "10.0.19045" gives 19045, and a text without a dot gives 0.
    const unsigned build = dot ? static_cast<unsigned>(std::strtoul(dot + 1, nullptr, 10)) : 0;
    KELD_LOG(kKeldInfo, "[INFO] OS Version: [%s][%u]\n", os.text[0] ? os.text : "NULL", build);
  }
  KELD_LOG(kKeldInfo, "KELD Version: [%s]\n", stat_->facts.version);
}

// Takes the start and stop lock, so it waits for a running start or stop and does not answer from
// the middle of one.
bool CEngine::IsStarted() {
  ScopedLock hold(StartStopLock());
  return topology() && topology()->IsStarted();
}

int32_t CEngine::InfoRecv(uint32_t kind, const DeviceListEntry* records, uint32_t count) {
  ScopedLock hold(StartStopLock());
  // Device lists are refused once StopEngine has reported E_UNINIT, until another run state is
  // reported.
  if (stat_->RunState() == E_UNINIT) {
    KELD_LOG(kKeldInfo, "Engine is Uninit\n");
    return keld::kGenericError;
  }
  return topology() ? topology()->InfoRecv(kind, records, count) : keld::kNullPointer;
}

int32_t CEngine::EnableMic(bool enable) {
  if (!topology()) return keld::kNullPointer;
  uint32_t count = 0;
  // The count is used only when the query succeeded, so a failed query does not look like a
  // machine without microphones.
  if (topology()->GetCapDevCnt(&count) == keld::kOk && count == 0 &&
      (observer_->isEnabled(kSrcMixToSend) || observer_->isEnabled(kSrcSyncMixToSend))) {
    // No microphone: the send path runs on the capture timer.
    SelectMic(-1);
    topology()->EnableCapTimer(true);
  }
  // The requested state is set last: SelectMic above ends by putting the previous microphone state
  // back, which would otherwise win.
  const int32_t r = topology()->EnableMic(enable);
  if (r != keld::kOk) {
    KELD_LOG(kKeldInfo, "[ERROR] Engine -- m_pTopo->EnableMic(bEnable) return error [%s]\n",
             GetErrorText(r));
  }
  return r;
}

int32_t CEngine::EnableSpeaker(bool enable) {
  if (!topology()) return keld::kNullPointer;
  uint32_t count = 0;
  // With no output device the default, index -1, is selected first. SelectDevice restores the old
  // speaker state, so the requested one has to follow.
  if (topology()->GetOutDevCnt(&count) == keld::kOk && count == 0) SelectSpeaker(-1);
  const int32_t r = topology()->EnableSpeaker(enable);
  if (r != keld::kOk) {
    KELD_LOG(kKeldInfo, "[ERROR] Engine -- m_pTopo->EnableSpeaker(bEnable) return error [%s]\n",
             GetErrorText(r));
  }
  return r;
}

// The first test that applies wins: an engine that is not running hides a failed device, and a
// failed device hides the switch.
uint32_t CEngine::GetMicState() {
  if (!topology() || !topology()->IsStarted()) return kDeviceNotStarted;
  if (!topology()->GetCapDevState()) return kDeviceFailed;
  return topology()->IsMicEnabled() ? kDeviceWorking : kDeviceSwitchedOff;
}

uint32_t CEngine::GetSpeakerState() {
  if (!topology() || !topology()->IsStarted()) return kDeviceNotStarted;
  if (!topology()->GetRndDevState()) return kDeviceFailed;
  return topology()->IsSpeakerEnabled() ? kDeviceWorking : kDeviceSwitchedOff;
}

int32_t CEngine::EnableVAD(bool enable) {
  if (!topology()) return keld::kNullPointer;
  // Kept so that OnDataObserverChanged can bring the caller's choice back after it has forced
  // voice detection off.
  vadSetting_ = enable;
  return topology()->EnableVAD(enable);
}

void CEngine::OnDataObserverChanged() {
  if (!topology()) return;
  topology()->EnableMic(topology()->IsMicEnabled());
  // While either mix-to-send source is observed, voice detection is off and the capture timer
  // drives sending. Both calls go straight to the topology, so vadSetting_ keeps the caller's
  // choice for the other branch.
  if (observer_->isEnabled(kSrcMixToSend) || observer_->isEnabled(kSrcSyncMixToSend)) {
    topology()->EnableVAD(false);
    topology()->EnableCapTimer(true);
  } else {
    topology()->EnableVAD(vadSetting_);
    topology()->EnableCapTimer(false);
  }
}

void CEngine::OnEngineStatSignal(int32_t) {
  // Runs on the render thread of whichever engine's jitter buffer reported.
  if (CMOXTopo* t = topology()) t->CheckNetSrc();
}

// A packet that comes before the engine is ready is dropped with kOk, so early traffic is no error
// to the caller. Only a missing topology gives kNullPointer.
int32_t CEngine::ReceiveNetPacket(const uint8_t* data, uint32_t length) {
  if (!topology()) return keld::kNullPointer;
  if (!topology()->IsStarted() || !IsEngineReady()) return keld::kOk;
  const int32_t r = topology()->ReceiveNetPacket(data, length);
  if (r != keld::kOk) {
    KELD_LOG(kKeldInfo,
             "[ERROR] Engine -- m_pTopo->ReceiveNetPacket(buf, nLen) return error [%s]\n",
             GetErrorText(r));
  }
  return r;
}

int32_t CEngine::ReceiveNetPacketFromUser(const uint8_t* data, uint32_t length, uint32_t userLow,
                                          uint32_t userHigh, uint32_t playDelay,
                                          uint32_t captureTime, uint32_t sendSequence) {
  // Here a missing topology is answered with kOk too, unlike in ReceiveNetPacket.
  if (!topology() || !topology()->IsStarted() || !IsEngineReady()) return keld::kOk;
  const int32_t r = topology()->ReceiveNetPacket(data, length, userLow, userHigh, playDelay,
                                                 captureTime, sendSequence);
  if (r != keld::kOk) {
    KELD_LOG(kKeldInfo,
             "[ERROR] Engine -- m_pTopo->ReceiveNetPacket(buf, nLen, nUIDLo, nUIDHi, "
             "nPlayDelayRTS, nAudioCapTimeStamp,nSendSeq) return error [%s]\n",
             GetErrorText(r));
  }
  return r;
}

// Ends the stream of one user, whose id comes in two halves. As with packets from a user, it does
// nothing and returns kOk until the engine is ready.
int32_t CEngine::ReceiveEOS(uint32_t userLow, uint32_t userHigh) {
  if (!topology() || !topology()->IsStarted() || !IsEngineReady()) return keld::kOk;
  const int32_t r = topology()->ReceiveEOS(userLow, userHigh);
  if (r != keld::kOk) {
    KELD_LOG(kKeldInfo, "[ERROR] Engine -- m_pTopo->ReceiveEOS(nUIDLo, nUIDHi) return error [%s]\n",
             GetErrorText(r));
  }
  return r;
}

// The same by stream id, but a missing topology gives kNullPointer.
int32_t CEngine::ReceiveStreamEOS(uint32_t streamId) {
  if (!topology()) return keld::kNullPointer;
  if (!topology()->IsStarted() || !IsEngineReady()) return keld::kOk;
  const int32_t r = topology()->ReceiveEOS(streamId);
  if (r != keld::kOk) {
    KELD_LOG(kKeldInfo, "[ERROR] Engine -- m_pTopo->ReceiveEOS(nUID) return error [%s]\n",
             GetErrorText(r));
  }
  return r;
}

int32_t CEngine::SelectSpeaker(int32_t index) { return SelectDevice(true, index); }
int32_t CEngine::SelectMic(int32_t index) { return SelectDevice(false, index); }

// Switches one side to the device at index, where -1 means the default. A running side is stopped,
// switched and started again, while a topology that is not started only gets the new selection.
// The start and stop lock is held throughout, so no start or stop falls in between.
int32_t CEngine::SelectDevice(bool speaker, int32_t index) {
  ScopedLock hold(StartStopLock());
  const char* side = speaker ? "CSpkCtrl" : "CMicCtrl";
  const char* call = speaker ? "CSpkCtrl::SelectDevice" : "CMicCtrl::SelectDevice";
  if (speaker) {
    KELD_LOG(kKeldInfo, "CSpkCtrl, %s\n", call);
  } else {
    KELD_LOG(kKeldInfo, "CMicCtrl, %s,nDevIdx = %d\n", call, index);
  }
  if (!topology()) return keld::kNullPointer;
  CMOXTopo& t = *topology();
  // Read before anything is stopped, because the restart and the two enable calls at the end put
  // this state back.
  const bool started = t.IsStarted();
  const bool micOn = t.IsMicEnabled();
  const bool speakerOn = t.IsSpeakerEnabled();
  if (!speaker) {
    KELD_LOG(kKeldInfo, "bStarted = %s bMicEnable = %s bSpkEnable = %s\n", started ? "On" : "Off",
             micOn ? "On" : "Off", speakerOn ? "On" : "Off");
  }
  // Hands the code back unchanged, so a call can be logged and used in the same expression.
  const auto logged = [](const char* what, int32_t r) {
    if (r != keld::kOk) {
      KELD_LOG(kKeldInfo, "[ERROR] Engine -- m_pTopo->%s return error [%s]\n", what,
               GetErrorText(r));
    }
    return r;
  };
  // A failed stop only shows in the log: the selection and the restart say what the caller
  // gets, and the flags and the statistics are brought up to date whatever failed.
  if (started) {
    if (speaker) {
      logged("StopSpeakerCapture()", t.StopSpeakerCapture());
      // The statistics see false while the speaker is down and true after the restart, whether or
      // not the restart succeeded.
      stat_->SetRouteChangeRecvNetStream(false);
    } else {
      logged("StopMicCapture()", t.StopMicCapture());
    }
  }
  int32_t r = speaker ? logged("SelOutDev(nDevIdx)", t.SelOutDev(index))
                      : logged("SelCapDev(nDevIdx)", t.SelCapDev(index));
  if (started) {
    // A failed selection stays in the result, whatever the restart answers.
    if (speaker) {
      r |= logged("StartSpeakerCapture()", t.StartSpeakerCapture());
      stat_->SetRouteChangeRecvNetStream(true);
    } else {
      r |= logged("StartMicCapture()", t.StartMicCapture());
    }
  }
  // Both switches are written back, whichever side was changed.
  r |= t.EnableMic(micOn);
  r |= t.EnableSpeaker(speakerOn);
  KELD_LOG(kKeldInfo, "%s, %s OK\n", side, call);
  RecordSelection(speaker, index);
  return r;
}

// Notes what is now selected and reports it. It expects a topology and the start and stop lock,
// both of which SelectDevice provides.
void CEngine::RecordSelection(bool speaker, int32_t index) {
  DeviceInfoRecord current{}, fallback{};
  CMOXTopo& t = *topology();
  if (speaker) {
    t.GetCurrentOutDevInfo(current.name, kDeviceInfoTextBytes, current.id, kDeviceInfoTextBytes);
    t.GetOutDevName(-1, fallback.name, kDeviceInfoTextBytes, fallback.id, kDeviceInfoTextBytes);
  } else {
    t.GetCurrentCapDevInfo(current.name, kDeviceInfoTextBytes, current.id, kDeviceInfoTextBytes);
    t.GetCapDevName(-1, fallback.name, kDeviceInfoTextBytes, fallback.id, kDeviceInfoTextBytes);
  }
  // The records are cleared first and their last byte stays 0: the texts are terminated.
  Selection& side = speaker ? speakerSelection_ : micSelection_;
  side.name = current.name;
  side.index = index;
  // Compares device ids, not indices: a device chosen as index 2 is still the default when its id
  // equals that of index -1.
  side.isDefault = std::strcmp(current.id, fallback.id) == 0;
  // Both sides go out together, so the side that did not change repeats its last recorded
  // selection.
  stat_->SetSelectedDevices(micSelection_.name, micSelection_.index, micSelection_.isDefault,
                            speakerSelection_.name, speakerSelection_.index,
                            speakerSelection_.isDefault);
}

// The process-wide instance.

namespace {

// Held while the engine is deleted, whose destructor takes StartStopLock. The order is thus this
// lock first; creating or destroying an instance while holding StartStopLock could deadlock with
// another thread.
CKYBLock& InstanceLock() {
  static CKYBLock* lock = new CKYBLock();
  return *lock;
}

// Never destroyed: interface pointers handed out stay callable after the engine is gone.
EngineSlot& InstanceSlot() {
  static EngineSlot* slot = new EngineSlot();
  return *slot;
}

// Both are changed under InstanceLock.
CEngine* g_engine = nullptr;
int32_t g_references = 0;
constexpr uint32_t kMaxMode = 8;

}  // namespace

CKELDInstance* CKELDInstance::CreateInstance(uint32_t mode) {
  KELD_LOG(kKeldWarning, "KELD_WinDLL_CreateInstance entry  instance_ref:%d mode:%u", g_references,
           mode);
  // Refused before the count changes, so a failed call with such a mode needs no matching
  // DestroyInstance.
  if (mode > kMaxMode) return nullptr;
  ScopedLock hold(InstanceLock());
  // Only the first reference builds the engine and reports the mode as the scene; later calls
  // share that engine, and their mode has no further effect.
  if (g_references == 0) {
    g_engine = new (std::nothrow) CEngine(InstanceSlot());
    if (CKELDEngineStat* s = CKELDEngineStat::GetInstance()) {
      s->OnReportCurrentScene(static_cast<int32_t>(mode));
    }
  }
  ++g_references;
  KELD_LOG(kKeldInfo, "KELD_WinDLL_CreateInstance exit  instance_ref:%d instance:%p", g_references,
           static_cast<void*>(g_engine));
  if (CKELDEngineStat* s = CKELDEngineStat::GetInstance())
    s->UpdateEngineRef(g_references, g_engine);
  // The pointer belongs to the slot and not to the engine, so it is the same for each successful
  // call, even after the engine has been destroyed and built again.
  return g_engine ? &InstanceSlot().facets().instance : nullptr;
}

// Gives back one reference; the argument is ignored, as there is a single instance. With two
// references the first call leaves 1 and the engine lives on, the second leaves 0 and deletes it.
void CKELDInstance::DestroyInstance(CKELDInstance*) {
  ScopedLock hold(InstanceLock());
  KELD_LOG(kKeldInfo, "KELD_WinDLL_DestroyInstance entry  instance_ref:%d instance:%p",
           g_references, static_cast<void*>(g_engine));
  // A surplus call is logged and leaves the count at 0, so that the next CreateInstance builds an
  // engine again.
  if (g_references <= 0) {
    KELD_LOG(kKeldInfo, "[Warning]Has Been Destroyd Instance ref=%d,instance = %p\n", g_references,
             static_cast<void*>(g_engine));
    g_references = 0;
    return;
  }
  if (--g_references == 0) {
    KELD_LOG(kKeldInfo,
             "[Warning] After --Ref  Instance ref=%d,instance = %p,we will destroy it \n",
             g_references, static_cast<void*>(g_engine));
    // Waits in Detach for calls in progress, so the last reference must not be given up from
    // inside such a call.
    delete g_engine;
    g_engine = nullptr;
  }
  KELD_LOG(kKeldWarning, "KELD_WinDLL_DestroyInstance exit  instance_ref:%d", g_references);
  // After the last reference the engine's destructor has already taken the statistics instance
  // down, so there is nothing left to update.
  if (g_references != 0) {
    if (CKELDEngineStat* s = CKELDEngineStat::GetInstance())
      s->UpdateEngineRef(g_references, g_engine);
  }
}

int32_t EngineReferencesForTest() {
  ScopedLock hold(InstanceLock());
  return g_references;
}
