/*
 * Runs one room session and connects its room logic, audio logic, media engine and bandwidth
 * estimator. Request creates the room proxy and queues the enter request on the task; outgoing
 * audio leaves through the proxy, while received audio goes to the engine and the estimator.
 * Events are relayed to the session sink on the task thread. Owned objects sit behind separate
 * locks, and most methods take a counted reference under the lock and use it afterwards. Where
 * locks nest, audio_lock_ comes before engine_lock_, and engine_lock_ before session_lock_.
 * CZUNSDK creates the sessions and supplies their engine factory.
 */
#include "session/core/session.h"

#include <chrono>
#include <utility>

#include "room/wire/sdk_env.h"
#include "services/reports/quality_accumulators.h"
#include "services/reports/quality_statistics.h"
#include "session/core/session_adapters.h"
#include "session/media/multi_media_engine.h"
#include "session/session_log.h"

// Creates only the adapters through which the owned objects report back. The engine waits for
// CreateMediaEngine and the room proxy for Request.
CZUNSession::CZUNSession(const RoomTask& task, MediaEngineFactory factory)
    : RoomTaskBinding(task), factory_(std::move(factory)) {
  engine_sink_ = MakeRef<SessionEngineSink>(this);
  room_sink_ = MakeRef<SessionRoomSink>(this);
  owner_ = MakeRef<SessionRoomOwner>(this);
  audio_sink_ = MakeRef<SessionAudioSink>(this);
  quit_callback_ = MakeRef<SessionQuitCallback>(this);
  // Holds a plain pointer to this session, so the audio logic can be given a way back without
  // keeping the session alive. The destructor must clear it.
  self_handle_ = MakeRef<CRefObjectProxy<ICoreSession>>(this);
  VZ_SESSION_LOG(kLogLevelInfo, "CZUNSession::CZUNSession()");
}

// Repeats the releases of Close for a session that was not closed; after a Close the first two
// find nothing left to do. The audio logic goes before the engine because it works through the
// engine's handle.
CZUNSession::~CZUNSession() {
  ReleaseAudioLogic();
  ReleaseMediaEngine();
  self_handle_->Clear();
  AVScopePtr<CZUNRoomLogicProxy> proxy;
  {
    // Only the move happens under the lock. The calls into the proxy come after it, so code they
    // lead to can take proxy_lock_ again.
    ScopedLock hold(proxy_lock_);
    proxy = std::move(proxy_);
  }
  if (proxy) {
    proxy->ClearRoomSink();
    proxy->ReleaseRoomLogics();
  }
  ScopedLock hold(session_lock_);
  band_estimator_.reset();
  VZ_SESSION_LOG(kLogLevelInfo, "CZUNSession::~CZUNSession()");
}

// Deletion is handed to RoomTaskDeleter together with the room task instead of being done on the
// spot.
void CZUNSession::DeleteThis() {
  RoomTaskDeleter::Run(room_task(), [this] { DeleteNow(); });
}

bool CZUNSession::SetSink(IZUNSessionSink* sink) {
  ScopedLock hold(sink_lock_);
  if (sink_.get() != sink) sink_ = AVScopePtr<IZUNSessionSink>::Retain(sink);
  return true;
}

// Returns a counted copy, so the caller can go on using the sink without the lock even if SetSink
// replaces it meanwhile.
AVScopePtr<IZUNSessionSink> CZUNSession::Sink() {
  ScopedLock hold(sink_lock_);
  return sink_;
}

// The result may be null, and it can be taken out of the session at any moment after the lock is
// released; the copy keeps the object alive for the caller.
AVScopePtr<CZUNRoomLogicProxy> CZUNSession::Proxy() {
  ScopedLock hold(proxy_lock_);
  return proxy_;
}

bool CZUNSession::HasProxy() { return Proxy() != nullptr; }

AVScopePtr<IMultiMediaEngine> CZUNSession::Engine() {
  ScopedLock hold(engine_lock_);
  return engine_;
}

bool CZUNSession::HasBandEstimator() {
  ScopedLock hold(session_lock_);
  return band_estimator_ != nullptr;
}

// Keeps its own copy of the record, or drops it on null, and passes the result to the active room
// logic. Without a room logic the copy waits until Request hands it to the new one.
bool CZUNSession::SetParam(const tagUDTParamRecord* record) {
  if (record) {
    udt_param_ = *record;
  } else {
    udt_param_.reset();
  }
  AVScopePtr<CZUNRoomLogic> logic;
  if (GetRoomLogic(&logic)) logic->SetUDTParam(udt_param_ ? &*udt_param_ : nullptr);
  return true;
}

// True means that *out holds a usable room logic. It is false without an out pointer, without a
// proxy or when the proxy has no active logic.
bool CZUNSession::GetRoomLogic(AVScopePtr<CZUNRoomLogic>* out) {
  AVScopePtr<CZUNRoomLogicProxy> proxy = Proxy();
  if (!out || !proxy) return false;
  return proxy->GetActiveRoomLogic(out) && *out;
}

// Starts entering a room. True says only that the request was queued; a failure found later on the
// task is reported through the callback.
bool CZUNSession::Request(uint32_t room_id, std::span<const RoomServerEntry> servers,
                          tagZUNAbilityOption* ability, std::span<const uint8_t> key,
                          IZUNRoomRequestCallback* callback, uint32_t room_type, uint32_t team_id,
                          uint32_t team_mode) {
  // One room at a time: a second call fails until the quit callback has taken the old proxy away.
  if (HasProxy()) return false;
  auto proxy = MakeRef<CZUNRoomLogicProxy>(room_task(), ZUNAPI_GetSelfUin());
  // The proxy is published only after Create succeeds, so a failure at this point leaves the
  // session free for another attempt.
  if (!proxy->Create(room_id, servers, key, owner_.get(), room_sink_.get())) return false;
  {
    ScopedLock hold(proxy_lock_);
    proxy_ = proxy;
  }
  AVScopePtr<CZUNRoomLogic> logic;
  if (!GetRoomLogic(&logic) || !ability) return false;
  // The proxy keeps the option for a later redirect.
  proxy->SaveZUNAbilityOption(ability, callback);
  logic->SetUDTParam(udt_param_ ? &*udt_param_ : nullptr);
  // Has to precede AsynRequest, whose task gives up unless it finds the entering state.
  logic->SetRoomState(kRoomStateEntering);
  // The plain pointers become counted ones here, because the task may run after the caller has let
  // go of them.
  AsynRequest(AVScopePtr<tagZUNAbilityOption>::Retain(ability),
              AVScopePtr<IZUNRoomRequestCallback>::Retain(callback), room_type, team_id, team_mode);
  return true;
}

// Sends the enter request from the task. The captured reference keeps the session alive until the
// task has run.
void CZUNSession::AsynRequest(AVScopePtr<tagZUNAbilityOption> ability,
                              AVScopePtr<IZUNRoomRequestCallback> callback, uint32_t room_type,
                              uint32_t team_id, uint32_t team_mode) {
  AVScopePtr<CZUNSession> self = AVScopePtr<CZUNSession>::Retain(this);
  RunOnTask("AsynRequest", [self, ability, callback, room_type, team_id, team_mode] {
    AVScopePtr<CZUNRoomLogic> logic;
    // The room may have been closed or changed state between posting and running; then there is
    // nothing to send.
    if (!self->GetRoomLogic(&logic) || logic->GetRoomState() != kRoomStateEntering) return;
    logic->SetTeamID(static_cast<int32_t>(team_id));
    logic->ChangeGameAudioMode(team_mode);
    // Evaluated left to right: the request goes out only once the ability record has been filled.
    const bool sent = self->FillEnterParam(ability.get()) &&
                      logic->Request(ability.get(), callback.get(), kRequestKind, room_type);
    if (!sent && callback) {
      // A request that could not be sent is reported as one without a reply, so the caller still
      // learns the outcome.
      logic->OnRequestResult(callback.get(), kCsCmdResultNoReply, nullptr, 0, 0, 0, 0);
    }
  });
}

// Completes the ability record with device, client and limit data. It fails without an engine, so
// CreateMediaEngine must have run before the queued enter request does.
bool CZUNSession::FillEnterParam(tagZUNAbilityOption* ability) {
  if (!ability) return false;
  AudioInfoRecord info;
  {
    // The lock covers just the query to the engine. GetAudioLogic further down takes audio_lock_
    // and then engine_lock_, so calling it from inside this block would reverse the order.
    ScopedLock hold(engine_lock_);
    AVScopePtr<IMultiMediaEngine> engine = engine_handle_ ? engine_handle_->Get() : nullptr;
    if (!engine) return false;
    engine->GetAudParam(&info);
  }
  // Passing true skips the question whether sending is on, so room types 1, 2 and 3 give 1, 2 and
  // 5.
  ability->dwGeneralRoleType = GetAudioMode(room_type_, true);
  const AudioDeviceLimit& device = info.device;
  ability->dwMHz = device.numbers[0];
  // Joins two 32-bit halves with numbers[2] on top: numbers[2] = 1 and numbers[1] = 5 give
  // 0x100000005. The cast comes before the shift, which would otherwise be done in 32 bits.
  ability->u64ID = static_cast<uint64_t>(device.numbers[2]) << 32 | device.numbers[1];
  ability->dwCount = device.numbers[3];
  ability->dwCacheL2 = device.numbers[4];
  ability->dwCacheL3 = device.numbers[5];
  ability->strName = device.texts[0];
  // Text 0 has already gone into strName, so the rest are shifted by one: cpu_texts[0] takes
  // texts[1].
  for (size_t i = 0; i < ability->cpu_texts.size(); ++i)
    ability->cpu_texts[i] = device.texts[i + 1];
  ability->cPeer = 0;
  ability->cClientType = static_cast<uint8_t>(ZUNAPI_GetSDKEnv().client_type & 0xFF);
  ability->dwDevice = 0;
  ability->strOS = "windows";
  // Added with OR, so bits that are already set in the mask survive.
  ability->presence_mask |= 0x1001;
  AVScopePtr<CZUNAudioLogic> audio;
  if (GetAudioLogic(&audio)) audio->FillAudioLimit(&info, ability);
  AVScopePtr<CZUNRoomLogic> logic;
  if (GetRoomLogic(&logic)) logic->FillUDTLimit(ability);
  return true;
}

// False for `sending` means "find out": the audio logic is asked whether it is sending, and its
// absence counts as not sending. Room type 2 then gives 3 without an audio logic and 2 while
// sending. Unknown room types give 1 in both cases.
uint32_t CZUNSession::GetAudioMode(int32_t room_type, bool sending) {
  if (!sending) {
    AVScopePtr<CZUNAudioLogic> audio;
    if (QueryAudioLogic(&audio)) sending = audio->IsSendEnabled();
  }
  switch (room_type) {
    case 1:
      return sending ? 1 : 4;
    case 2:
      return sending ? 2 : 3;
    case 3:
      return sending ? 5 : 6;
    default:
      return 1;
  }
}

uint32_t CZUNSession::GetRecvAudioMode() { return GetAudioMode(room_type_, false); }

// Only stores the value; it takes effect when FillEnterParam or GetRecvAudioMode next reads it.
void CZUNSession::SetRoomType(int32_t type) {
  VZ_SESSION_LOG(kLogLevelError, "SetRoomType m_nRoomType=%d roomType= %d",
                 static_cast<int>(room_type_), static_cast<int>(type));
  room_type_ = type;
}

void CZUNSession::CreateMediaEngine() {
  {
    ScopedLock hold(engine_lock_);
    // A second call keeps the running engine, and a session without a factory stays without one.
    if (engine_ || !factory_) return;
    engine_ = factory_();
    if (!engine_) return;
    // Other objects reach the engine through this handle, which ReleaseMediaEngine clears when the
    // engine goes.
    engine_handle_ = MakeRef<MediaEngineHandle>(engine_.get());
    // The sink and the own user number are set before Start, so they are in place for the first
    // event.
    engine_->SetSink(engine_sink_.get());
    engine_->SetSelfUin(ZUNAPI_GetSelfUin());
    engine_->Start();
  }
  AVScopePtr<CZUNAudioLogic> audio;
  // Called for its effect, which is to create the audio logic now. It stands outside the block
  // above because it takes audio_lock_ before engine_lock_.
  GetAudioLogic(&audio);
}

// Returns the audio logic and creates it on first use; use QueryAudioLogic where it must not come
// into being. audio_lock_ is held throughout, so two callers cannot create two of them.
bool CZUNSession::GetAudioLogic(AVScopePtr<CZUNAudioLogic>* out) {
  if (!out) return false;
  ScopedLock hold(audio_lock_);
  if (!audio_logic_) {
    AVScopePtr<MediaEngineHandle> handle;
    {
      ScopedLock engine_hold(engine_lock_);
      handle = engine_handle_;
    }
    auto audio = MakeRef<CZUNAudioLogic>(room_task());
    // Stored only after Init succeeds, so a failed attempt leaves nothing behind and the next call
    // tries again.
    if (!audio->Init(handle.get(), self_handle_.get(), audio_sink_.get())) return false;
    audio_logic_ = std::move(audio);
  }
  *out = audio_logic_;
  return true;
}

// Does not create anything. Event and packet handlers use it so that a late event after
// ReleaseAudioLogic does not bring the audio logic back.
bool CZUNSession::QueryAudioLogic(AVScopePtr<CZUNAudioLogic>* out) {
  if (!out) return false;
  ScopedLock hold(audio_lock_);
  *out = audio_logic_;
  return *out != nullptr;
}

// Emptied under the lock and shut down after it, so anything Uninit leads to finds no audio logic
// and can still take audio_lock_.
void CZUNSession::ReleaseAudioLogic() {
  AVScopePtr<CZUNAudioLogic> audio;
  {
    ScopedLock hold(audio_lock_);
    audio = std::move(audio_logic_);
  }
  if (audio) audio->Uninit();
}

void CZUNSession::ReleaseMediaEngine() {
  // Taken out under the lock and let go after it, so that a caller further up the stack that
  // still uses the engine keeps it alive until it returns.
  AVScopePtr<IMultiMediaEngine> engine;
  AVScopePtr<MediaEngineHandle> handle;
  {
    ScopedLock hold(engine_lock_);
    engine = std::move(engine_);
    handle = std::move(engine_handle_);
    if (engine) {
      // The sink is detached before Stop, so that stopping does not send events into the session.
      // The lock is held across both calls, which keeps them apart from a packet being fed to the
      // engine.
      engine->SetSink(nullptr);
      engine->Stop();
    }
    // From here on, holders of the handle no longer get the engine through it.
    if (handle) handle->Clear();
  }
}

bool CZUNSession::RoomRedirect(uint32_t room_id, std::span<const RoomServerEntry> servers,
                               tagZUNAbilityOption* ability, std::span<const uint8_t> key) {
  AVScopePtr<CZUNRoomLogicProxy> proxy = Proxy();
  return proxy && proxy->RoomRedirect(room_id, servers, ability, key);
}

// Returns the first of the four words the engine fills in, or 0 without an engine.
uint32_t CZUNSession::GetEngineSummaryFirst() {
  uint32_t words[4] = {};
  AVScopePtr<IMultiMediaEngine> engine = Engine();
  if (!engine) return 0;
  engine->GetSmallStat(words);
  return words[0];
}

uint32_t CZUNSession::GetEngineSummarySecond() {
  uint32_t words[4] = {};
  AVScopePtr<IMultiMediaEngine> engine = Engine();
  if (!engine) return 0;
  engine->GetSmallStat(words);
  return words[1];
}

// Without an engine the outputs are left untouched, unlike the two getters above, which return 0.
// Either pointer may be null.
void CZUNSession::GetEngineSummaryPair(uint32_t* third, uint32_t* fourth) {
  uint32_t words[4] = {};
  AVScopePtr<IMultiMediaEngine> engine = Engine();
  if (!engine) return;
  engine->GetSmallStat(words);
  if (third) *third = words[2];
  if (fourth) *fourth = words[3];
}

// Collects the statistics, releases audio logic and engine, and then asks the proxy to leave the
// room. The end comes later in RoomQuit_OnCallback; until then the proxy stays in place and a new
// Request is refused.
void CZUNSession::Close(uint32_t reason, IZUNRoomQuitCallback* callback) {
  // Held for the whole close: releasing what the session owns may release the last other
  // reference to it.
  AVScopePtr<CZUNSession> self = AVScopePtr<CZUNSession>::Retain(this);
  VZ_SESSION_LOG(kLogLevelError, "CloseSession, this=%p", static_cast<void*>(this));
  // The quality figures are gathered before anything is released, while the audio and room logic
  // can still supply them.
  ZUNQuality_SetAudioStat();
  AVScopePtr<nsvyra::av::ZUNQualityStatistics> stats;
  AVScopePtr<CZUNRoomLogic> logic;
  if (nsvyra::av::ZUNQualityStatistics::GetInstance(&stats) && stats && GetRoomLogic(&logic)) {
    logic->FillQualityReport(&*stats->Record());
  }
  // Stored before the proxy is asked to close, so it is already there should the quit result come
  // back during that call.
  pending_quit_ = AVScopePtr<IZUNRoomQuitCallback>::Retain(callback);
  SetParam(nullptr);
  // The audio logic goes first because it uses the engine through the handle.
  ReleaseAudioLogic();
  ReleaseMediaEngine();
  if (AVScopePtr<CZUNRoomLogicProxy> proxy = Proxy()) proxy->Close(reason, quit_callback_.get());
}

// Finishes a quit: drops the proxy when the quit was started by Close, then tells the caller
// waiting for it. The local reference keeps the session alive while it lets go of its parts.
void CZUNSession::RoomQuit_OnCallback(IZUNRoomQuitCallback* sender, int32_t result,
                                      tagCsCmdDataReply* reply) {
  AVScopePtr<CZUNSession> self = AVScopePtr<CZUNSession>::Retain(this);
  VZ_SESSION_LOG(kLogLevelError, "room quit");
  // Only a quit that carries the session's own callback ends the proxy; for another sender the
  // proxy stays.
  if (sender == quit_callback_.get()) {
    AVScopePtr<CZUNRoomLogicProxy> proxy;
    {
      ScopedLock hold(proxy_lock_);
      proxy = std::move(proxy_);
    }
    if (proxy) {
      proxy->ClearRoomSink();
      proxy->ReleaseRoomLogics();
    }
  }
  // Moved out before the call, so it is told once and may itself start another Close. After a quit
  // from Close the proxy is gone by now, so it may also call Request.
  if (AVScopePtr<IZUNRoomQuitCallback> pending = std::move(pending_quit_)) {
    pending->OnQuitResult(result, reply);
  }
}

void CZUNSession::SendAudioData(std::span<const uint8_t> header, std::span<const uint8_t> payload,
                                uint32_t capture_time_ms, bool* ok) {
  bool sent = false;
  AVScopePtr<CZUNRoomLogicProxy> proxy = Proxy();
  // The header must reach past the type byte that is read next, and the payload must be at least
  // as long as a stream header. A packet that fails this, or has no proxy to go to, is reported as
  // not sent.
  if (payload.size() >= kStreamHeaderBytes && header.size() > kStreamTypeOffset && proxy) {
    const auto stream_type = static_cast<int8_t>(header[kStreamTypeOffset]);
    sent = proxy->SendAudio(header, payload, capture_time_ms, stream_type);
    // Only audio that was really sent marks the quality report as sending; other stream types do
    // not.
    if (sent && stream_type == kStreamTypeAudio)
      nsvyra::av::AVQualityReport::GetInstance().SetSending();
  }
  if (ok) *ok = sent;
}

void CZUNSession::SendNackList(uint64_t member, uint8_t kind, std::span<const uint32_t> items) {
  AVScopePtr<CZUNRoomLogic> logic;
  if (GetRoomLogic(&logic)) logic->SendResendRequest(member, kind, items);
}

// Receives the engine's events. Speaking events are passed on to the task, data problems go
// straight to the audio logic, and unknown events are ignored.
void CZUNSession::OnMEEvent(uint32_t index, uint32_t event, uint32_t param0, const void* param1) {
  VZ_SESSION_LOG(kLogLevelVerbose,
                 "MediaEngine Event. event = %d, index = %d, param0 = %d, param1 = %d.",
                 static_cast<int>(event), static_cast<int>(index), static_cast<int>(param0),
                 static_cast<int>(reinterpret_cast<uintptr_t>(param1)));
  AVScopePtr<CZUNAudioLogic> audio;
  switch (event) {
    case kMEEventMemberSpeaking: {
      if (!param1) return;
      // param1 points at two 32-bit words with the low half first: {5, 1} is member 0x100000005.
      const auto* halves = static_cast<const uint32_t*>(param1);
      const uint64_t member = static_cast<uint64_t>(halves[1]) << 32 | halves[0];
      VZ_SESSION_LOG(kLogLevelVerbose, "MediaEngine MEEvt_MemberSpeeking. uin = %llu.",
                     static_cast<unsigned long long>(member));
      AsynCheckUserAudio(member);
      return;
    }
    case kMEEventSelfSpeaking: {
      const uint64_t self = ZUNAPI_GetSelfUin();
      VZ_SESSION_LOG(kLogLevelVerbose, "MediaEngine MEEvt_SelfSpeeking. uin = %llu.",
                     static_cast<unsigned long long>(self));
      AsynCheckUserAudio(self);
      return;
    }
    case kMEEventEngineReady:
      VZ_SESSION_LOG(kLogLevelInfo, "MEEvt_AudEngReady");
      return;
    case kMEEventAudioDataNull:
      VZ_SESSION_LOG(kLogLevelInfo, "MEEvt_AudioDataNull");
      // The code tells the two problems apart: 0 for no audio data, 1 in the next case for too
      // little.
      if (QueryAudioLogic(&audio)) audio->OnAudioDataIssue(0);
      return;
    case kMEEventAudioDataLess:
      VZ_SESSION_LOG(kLogLevelInfo, "MEEvt_AudioDataLess");
      if (QueryAudioLogic(&audio)) audio->OnAudioDataIssue(1);
      return;
    default:
      return;
  }
}

// The audio logic is looked up when the task runs, not when it is posted, so one released in
// between is simply skipped.
void CZUNSession::AsynCheckUserAudio(uint64_t member) {
  AVScopePtr<CZUNSession> self = AVScopePtr<CZUNSession>::Retain(this);
  RunOnTask("AsynCheckUserAudio", [self, member] {
    AVScopePtr<CZUNAudioLogic> audio;
    if (self->QueryAudioLogic(&audio)) audio->CheckUserAudio(member);
  });
}

// Passes the round-trip figures to the audio logic and then reads its threshold, which decides
// whether an estimator is wanted.
void CZUNSession::EnableAudioKalman(uint32_t rtt_ms, uint16_t rate_figure) {
  AVScopePtr<CZUNAudioLogic> audio;
  if (!QueryAudioLogic(&audio)) return;
  audio->SetArqParam(rtt_ms, rate_figure);
  const uint32_t threshold = audio->GetKThreshold();
  // With a threshold of 0 no estimator is created, and an existing one keeps running with its
  // earlier threshold.
  if (threshold == 0) return;
  // RoomLogic_OnRecvStream uses the estimator under the same lock, so a packet meets it either
  // absent or fully created.
  ScopedLock hold(session_lock_);
  if (!band_estimator_) {
    band_estimator_ = CreateBandEstimator();
    VZ_SESSION_LOG(kLogLevelError, "Create Multi--User Audio Kalman Module.");
  }
  band_estimator_->SetOveruseThreshold(static_cast<double>(threshold));
  VZ_SESSION_LOG(kLogLevelInfo, "<kalman> Save Muti--User Audio Overuse Threshold %f",
                 static_cast<double>(threshold));
}

void CZUNSession::OnRecvQosPush(const nsvyra::im::groupvideo::access::AudioControl* control) {
  AVScopePtr<CZUNAudioLogic> audio;
  if (QueryAudioLogic(&audio)) audio->OnRecvQosPush(control);
}

// --- The relay of events to the session sink ---

template <class F>
void CZUNSession::Notify(const char* name, F&& deliver) {
  // On the task thread the sink is called before this returns; from other threads the call is
  // posted. In both cases the sink is looked up at delivery, so a posted event goes to whichever
  // sink is set by then and is dropped if there is none.
  if (OnTask()) {
    if (AVScopePtr<IZUNSessionSink> sink = Sink()) deliver(*sink);
    return;
  }
  AVScopePtr<CZUNSession> self = AVScopePtr<CZUNSession>::Retain(this);
  // The callable outlives the caller's stack frame here, so callers of Notify must capture their
  // data by value.
  PostToTask(name, [self, deliver = std::forward<F>(deliver)]() mutable {
    if (AVScopePtr<IZUNSessionSink> sink = self->Sink()) deliver(*sink);
  });
}

void CZUNSession::RoomLogic_OnStateChanged(uint32_t old_state, uint32_t new_state) {
  // The hello traffic starts as soon as the room is entered, before the sink is told of the
  // change.
  if (new_state == kRoomStateInRoom) {
    if (AVScopePtr<CZUNRoomLogicProxy> proxy = Proxy()) proxy->StartHello();
  }
  Notify("RoomLogic_OnStateChanged_SafeNotify", [old_state, new_state](IZUNSessionSink& s) {
    s.RoomLogic_OnStateChanged(old_state, new_state);
  });
}

// The list is copied into the callable because the caller's reference may be gone when a posted
// call runs.
void CZUNSession::RoomLogic_OnUserDelete(const UserInfoList& list) {
  Notify("RoomLogic_OnUserDelete_SafeNotify",
         [list](IZUNSessionSink& s) { s.RoomLogic_OnUserDelete(list); });
}

void CZUNSession::RoomLogic_OnUserInfoUpdate(const UserInfoList& list) {
  Notify("RoomLogic_OnUserInfoUpdate_SafeNotify",
         [list](IZUNSessionSink& s) { s.RoomLogic_OnUserInfoUpdate(list); });
}

void CZUNSession::RoomLogic_OnUserJoin(const UserInfoList& list) {
  Notify("RoomLogic_OnUserJoin_SafeNotify",
         [list](IZUNSessionSink& s) { s.RoomLogic_OnUserJoin(list); });
}

void CZUNSession::RoomLogic_OnUserPosChanged(const UserInfoList* list) {
  // Null is a valid value that the sink must see as null, so the copy is optional rather than an
  // empty list.
  std::optional<UserInfoList> copy;
  if (list) copy = *list;
  Notify("RoomLogic_OnUserPosChanged_SafeNotify",
         [copy](IZUNSessionSink& s) { s.RoomLogic_OnUserPosChanged(copy ? &*copy : nullptr); });
}

void CZUNSession::RoomLogic_OnSelfAudioBeSelected(bool selected) {
  Notify("RoomLogic_OnSelfAudioBeSelected_SafeNotify",
         [selected](IZUNSessionSink& s) { s.RoomLogic_OnSelfAudioBeSelected(selected); });
}

void CZUNSession::RoomLogic_OnServerRefused(uint16_t sub_command, int32_t code) {
  Notify("RoomLogic_OnServerRefused_SafeNotify", [sub_command, code](IZUNSessionSink& s) {
    s.RoomLogic_OnServerRefused(sub_command, code);
  });
}

void CZUNSession::RoomLogic_OnConnectBreakup() {
  VZ_SESSION_LOG(kLogLevelError, "Connect Breakup.");
  Notify("RoomLogic_OnConnectBreakup_SafeNotify",
         [](IZUNSessionSink& s) { s.RoomLogic_OnConnectBreakup(); });
}

void CZUNSession::RoomLogic_OnServerKickOut(uint8_t client_type) {
  Notify("RoomLogic_OnServerKickOut_SafeNotify",
         [client_type](IZUNSessionSink& s) { s.RoomLogic_OnServerKickOut(client_type); });
}

void CZUNSession::RoomLogic_OnRecvIpRedirectScPush(const std::string& address, uint32_t port,
                                                   uint32_t extra) {
  Notify("RoomLogic_OnRecvIpRedirectScPush_SafeNotify", [address, port, extra](IZUNSessionSink& s) {
    s.RoomLogic_OnRecvIpRedirectScPush(address, port, extra);
  });
}

void CZUNSession::RoomLogic_OnIpRedirectStatus(uint32_t code, uint32_t status) {
  Notify("RoomLogic_OnIpRedirectStatus_SafeNotify",
         [code, status](IZUNSessionSink& s) { s.RoomLogic_OnIpRedirectStatus(code, status); });
}

void CZUNSession::RoomLogic_OnRoomTypeChanged(uint32_t old_type, uint32_t new_type) {
  Notify("RoomLogic_OnRoomTypeChanged_SafeNotify", [old_type, new_type](IZUNSessionSink& s) {
    s.RoomLogic_OnRoomTypeChanged(old_type, new_type);
  });
}

void CZUNSession::AudioLogic_OnUserSwitch(std::vector<uint64_t> started,
                                          std::vector<uint64_t> stopped,
                                          std::vector<uint64_t> list3,
                                          std::vector<uint64_t> list4) {
  // The four lists are moved, not copied, into the callable, which then owns them until delivery.
  Notify("AudioLogic_OnUserSwitch_SafeNotify",
         [started = std::move(started), stopped = std::move(stopped), list3 = std::move(list3),
          list4 = std::move(list4)](IZUNSessionSink& s) {
           s.AudioLogic_OnUserSwitch(started, stopped, list3, list4);
         });
}

void CZUNSession::AudioLogic_OnDetectAudioDataIssue(uint32_t code) {
  Notify("AudioLogic_OnDetectAudioDataIssue_SafeNotify",
         [code](IZUNSessionSink& s) { s.AudioLogic_OnDetectAudioDataIssue(code); });
}

// Feeds one received packet to the engine and the estimator. Off the task thread it posts itself
// with the data moved along, and the second run passes the OnTask test and does the work.
void CZUNSession::RoomLogic_OnRecvStream(uint64_t sender, uint32_t sequence,
                                         std::vector<uint8_t> data, uint32_t send_seq) {
  if (!OnTask()) {
    // Posted, never waited for: the network thread goes on reading.
    AVScopePtr<CZUNSession> self = AVScopePtr<CZUNSession>::Retain(this);
    PostToTask("RoomLogic_OnRecvStream_SafeNotify",
               [self, sender, sequence, data = std::move(data), send_seq]() mutable {
                 self->RoomLogic_OnRecvStream(sender, sequence, std::move(data), send_seq);
               });
    return;
  }
  // A packet with nothing after its header is dropped, as is any stream type other than audio.
  if (data.size() <= kStreamHeaderBytes || data[kStreamTypeOffset] != kStreamTypeAudio) return;
  AVScopePtr<CZUNAudioLogic> audio;
  // Done before engine_lock_ is taken, because QueryAudioLogic takes audio_lock_, which comes
  // first in the lock order.
  if (QueryAudioLogic(&audio) && audio->IsInBlackList(sender)) return;
  // Held while the engine takes the packet, so ReleaseMediaEngine cannot stop it halfway through.
  ScopedLock hold(engine_lock_);
  if (!engine_) return;
  nsvyra::av::AVQualityReport::GetInstance().SetReceiving();
  engine_->ReceiveNetData(sender, sequence, data, send_seq);
  // Nested inside engine_lock_, so code that holds session_lock_ must not go on to take
  // engine_lock_.
  ScopedLock estimator_hold(session_lock_);
  if (band_estimator_) {
    // The first four bytes are the sender's time stamp, lowest byte first: 10 27 00 00 in hex is
    // 0x2710, or 10000 ms.
    const uint32_t stamp = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                           static_cast<uint32_t>(data[2]) << 16 |
                           static_cast<uint32_t>(data[3]) << 24;
    // The size counts the whole packet, header included. The clock is cut to 32 bits, and the
    // estimator carries it on across the wrap.
    band_estimator_->IncomingPacket(static_cast<int32_t>(data.size()), stamp,
                                    static_cast<uint32_t>(clock().NowMs()));
  }
}

// --- The core SDK object ---

CZUNSDK& CZUNSDK::GetInstance() {
  // The language guarantees that a local static is initialised once, even when several threads
  // arrive together.
  static CZUNSDK instance;
  return instance;
}

CZUNSDK::CZUNSDK()
    : factory_([] {
        // Runs once per engine wanted, so each session gets an engine of its own.
        return AVScopePtr<IMultiMediaEngine>::Adopt(
            new CMultiMediaEngine(CKELDInstanceWrapper::GetInstance(), SystemClock()));
      }) {}

void CZUNSDK::SetMediaEngineFactory(MediaEngineFactory factory) {
  // Affects sessions created from now on; existing ones keep the factory they were given.
  ScopedLock hold(lock_);
  factory_ = std::move(factory);
}

bool CZUNSDK::CreateSession(IZUNSessionSink* sink, AVScopePtr<CZUNSession>* out) {
  MediaEngineFactory factory;
  {
    ScopedLock hold(lock_);
    // Copied under the lock and used after it, so the session is built without holding up other
    // callers.
    factory = factory_;
  }
  return CreateSession(sink, out, RoomTask(), std::move(factory));
}

// Lets the caller choose the task and the engine factory. *out is written only on success, so
// after a failure it still holds what it held before.
bool CZUNSDK::CreateSession(IZUNSessionSink* sink, AVScopePtr<CZUNSession>* out,
                            const RoomTask& task, MediaEngineFactory factory) {
  if (!out) return false;
  auto session = MakeRef<CZUNSession>(task, std::move(factory));
  if (!session->SetSink(sink)) return false;
  *out = std::move(session);
  return true;
}
