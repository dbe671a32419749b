/*
 * Stands between the session and up to two room logics, and walks a redirect from its enter
 * request to the swap. Events of both logics come in through one delegate, which either passes
 * them on under the sink lock or hands them to a Logic_ method that looks at which logic raised
 * them. A good reply to the enter request starts a chain of one-shot timers: quit the old room,
 * then swap. A request that times out or is badly answered leads to the error timer, which drops
 * the second logic and reports the stored code.
 */
#include "room/logic/room_logic_proxy.h"

#include <utility>

#include "room/room_log.h"

namespace {

// The room sink of both room logics: filters each event and passes it to the session.
class RoomSinkDelegate final : public IZUNRoomSink {
 public:
  explicit RoomSinkDelegate(CZUNRoomLogicProxy* proxy) : proxy_(proxy) {}

  // State changes go to the proxy instead of straight up, because what the session may see depends
  // on which room raised them and on how far the redirect has come.
  void OnStateChanged(CZUNRoomLogic* logic, uint32_t old_state, uint32_t new_state) override {
    if (auto p = proxy_.Lock()) p->Logic_OnStateChanged(logic, old_state, new_state);
  }
  void OnUserDelete(CZUNRoomLogic* logic, const UserInfoList& m) override {
    Always([&](IZUNRoomSink& s) { s.OnUserDelete(logic, m); });
  }
  void OnUserInfoUpdate(CZUNRoomLogic* logic, const UserInfoList& m) override {
    Always([&](IZUNRoomSink& s) { s.OnUserInfoUpdate(logic, m); });
  }
  void OnUserJoin(CZUNRoomLogic* logic, const UserInfoList& m) override {
    Always([&](IZUNRoomSink& s) { s.OnUserJoin(logic, m); });
  }
  void OnUserPosChanged(CZUNRoomLogic* logic, const UserInfoList* m) override {
    Always([&](IZUNRoomSink& s) { s.OnUserPosChanged(logic, m); });
  }
  void OnHelloStat(CZUNRoomLogic* logic, Cs0x115_0x116::tagDataSend* send) override {
    if (auto p = proxy_.Lock()) p->Logic_OnHelloStat(logic, send);
  }
  void OnKalmanParam(CZUNRoomLogic* logic, uint32_t rtt, uint16_t uplink) override {
    if (auto p = proxy_.Lock()) p->Logic_OnKalmanParam(logic, rtt, uplink);
  }
  void OnFillAbility(CZUNRoomLogic* logic, tagZUNAbilityOption* ability) override {
    Always([&](IZUNRoomSink& s) { s.OnFillAbility(logic, ability); });
  }
  void OnRecvQosPush(CZUNRoomLogic* logic,
                     const nsvyra::im::groupvideo::access::AudioControl* audio,
                     const nsvyra::im::groupvideo::access::UDTParam* udt) override {
    Always([&](IZUNRoomSink& s) { s.OnRecvQosPush(logic, audio, udt); });
  }
  void OnSelfAudioBeSelected(CZUNRoomLogic* logic, bool selected) override {
    CurrentOrRedirectInRoom(logic,
                            [&](IZUNRoomSink& s) { s.OnSelfAudioBeSelected(logic, selected); });
  }
  void OnRecvOtherScPush(CZUNRoomLogic* logic, const tagScPushPacketRecv& push) override {
    CurrentOrRedirectInRoom(logic, [&](IZUNRoomSink& s) { s.OnRecvOtherScPush(logic, push); });
  }
  void OnRecvStream(CZUNRoomLogic* logic, tagStreamPacket& packet, uint32_t counter) override {
    Always([&](IZUNRoomSink& s) { s.OnRecvStream(logic, packet, counter); });
  }
  void OnServerRefused(CZUNRoomLogic* logic, uint16_t sub, int32_t code) override {
    Always([&](IZUNRoomSink& s) { s.OnServerRefused(logic, sub, code); });
  }
  void OnConnectBreakup(CZUNRoomLogic* logic) override {
    Always([&](IZUNRoomSink& s) { s.OnConnectBreakup(logic); });
  }
  void OnServerKickOut(CZUNRoomLogic* logic, uint8_t type) override {
    Always([&](IZUNRoomSink& s) { s.OnServerKickOut(logic, type); });
  }
  void OnRecvIpRedirectScPush(CZUNRoomLogic* logic, const std::string& text, uint32_t value,
                              uint32_t extra) override {
    if (auto p = proxy_.Lock()) p->Logic_OnRecvIpRedirectScPush(logic, text, value, extra);
  }
  void OnRoomTypeChanged(uint32_t old_type, uint32_t new_type) override {
    Always([&](IZUNRoomSink& s) { s.OnRoomTypeChanged(old_type, new_type); });
  }

 private:
  // Passes the event on whichever room raised it. The lambdas capture their arguments by
  // reference, which works because ToSession runs them before it returns.
  template <class F>
  void Always(F&& event) {
    if (auto p = proxy_.Lock()) p->ToSession(event);
  }
  // Lets an event through from the current room in any state, but from the second room only once
  // it is in. After a swap the old logic matches neither test, so its late events end here.
  template <class F>
  void CurrentOrRedirectInRoom(CZUNRoomLogic* logic, F&& event) {
    auto p = proxy_.Lock();
    if (p && (p->IsCurrent(logic) || p->IsRedirectInRoom(logic))) p->ToSession(event);
  }
  // Weak, because the proxy owns this sink through delegate_: a strong reference back would keep
  // both alive for good. Each event locks it first and is dropped once the proxy has gone.
  AVWeakPtr<CZUNRoomLogicProxy> proxy_;
};

class RedirectRequestCallback final : public IZUNRoomRequestCallback {
 public:
  explicit RedirectRequestCallback(CZUNRoomLogicProxy* proxy) : proxy_(proxy) {}
  // Only the result, the reply and the room id decide how the redirect goes on; the other
  // arguments are left out.
  void OnRequestResult(int32_t result, tagCsCmdDataReply* reply, uint32_t room_id, uint8_t,
                       uint32_t, uint32_t) override {
    if (auto p = proxy_.Lock()) p->OnRedirectRequestResult(result, reply, room_id);
  }

 private:
  AVWeakPtr<CZUNRoomLogicProxy> proxy_;
};

// One class serves both quits of a redirect. The flag tells whether the old room has left, which
// leads to the swap, or the second one after an error, which leads to the error report.
class ProxyQuitCallback final : public IZUNRoomQuitCallback {
 public:
  ProxyQuitCallback(CZUNRoomLogicProxy* proxy, bool origin) : proxy_(proxy), origin_(origin) {}
  // The result is not looked at: a quit that failed moves the redirect on just as a successful one
  // does.
  void OnQuitResult(int32_t, tagCsCmdDataReply*) override {
    auto p = proxy_.Lock();
    if (!p) return;
    if (origin_) {
      p->OnOriginQuit();
    } else {
      p->OnRedirectQuit();
    }
  }

 private:
  AVWeakPtr<CZUNRoomLogicProxy> proxy_;
  const bool origin_;
};

}  // namespace

// The delegate and the three callbacks are made once and serve every redirect of this proxy. They
// tell the two rooms apart by the logic pointer or by their own flag, not by being made anew.
CZUNRoomLogicProxy::CZUNRoomLogicProxy(const RoomTask& task, uint64_t self_uin)
    : RoomTaskBinding(task),
      self_uin_(self_uin),
      delegate_(MakeRef<RoomSinkDelegate>(this)),
      request_callback_(MakeRef<RedirectRequestCallback>(this)),
      redirect_quit_callback_(MakeRef<ProxyQuitCallback>(this, false)),
      origin_quit_callback_(MakeRef<ProxyQuitCallback>(this, true)) {
  // Gives the timer base the same task as the binding, so that the redirect's steps run in order
  // with the work posted there.
  SetTask(task.get());
}

CZUNRoomLogicProxy::~CZUNRoomLogicProxy() = default;

// The last reference can go on the thread of a room event, where the delegate holds the proxy for
// the length of a call. The deletion is therefore handed over with the room's task.
void CZUNRoomLogicProxy::DeleteThis() {
  RoomTaskDeleter::Run(room_task(), [this] { DeleteNow(); });
}

bool CZUNRoomLogicProxy::Create(uint32_t room_id, std::span<const RoomServerEntry> servers,
                                std::span<const uint8_t> key, IZUNRoomOwner* owner,
                                IZUNRoomSink* session_sink) {
  auto logic = MakeRef<CZUNRoomLogic>(room_task(), self_uin_);
  // The logic gets the delegate, not the session's sink, so that its events pass the filters.
  // Nothing is stored before this succeeds, and a failure leaves the proxy as it was.
  if (!logic->Create(room_id, servers, key, owner, delegate_.get())) return false;
  owner_ = AVScopePtr<IZUNRoomOwner>::Retain(owner);
  {
    ScopedLock hold(sink_lock_);
    session_sink_ = AVScopePtr<IZUNRoomSink>::Retain(session_sink);
  }
  // The logic is published last: whoever gets it from GetRoomLogic finds the owner and the
  // session's sink already in place.
  ScopedLock hold(logic_lock_);
  current_ = std::move(logic);
  return true;
}

// Returns a counted reference, so the caller can go on using the logic after the lock is released,
// even if a swap replaces it meanwhile.
AVScopePtr<CZUNRoomLogic> CZUNRoomLogicProxy::GetRoomLogic() {
  ScopedLock hold(logic_lock_);
  return current_;
}

AVScopePtr<CZUNRoomLogic> CZUNRoomLogicProxy::GetRedirectRoomLogic() {
  ScopedLock hold(logic_lock_);
  return redirect_;
}

bool CZUNRoomLogicProxy::IsCurrent(CZUNRoomLogic* logic) {
  ScopedLock hold(logic_lock_);
  return current_.get() == logic;
}

// The null test is needed for a null logic while no redirect runs: the two pointers are equal
// then, and the state would be read from nothing.
bool CZUNRoomLogicProxy::IsRedirectInRoom(CZUNRoomLogic* logic) {
  AVScopePtr<CZUNRoomLogic> redirect = GetRedirectRoomLogic();
  return redirect.get() == logic && redirect && redirect->GetRoomState() == kRoomStateInRoom;
}

// Both logics are taken out in one hold of the lock and cleared after it, because an event raised
// by Clear would come back through IsCurrent and ask for the same lock.
void CZUNRoomLogicProxy::ReleaseRoomLogics() {
  AVScopePtr<CZUNRoomLogic> current, redirect;
  {
    ScopedLock hold(logic_lock_);
    current = std::move(current_);
    redirect = std::move(redirect_);
  }
  if (current) current->Clear();
  if (redirect) redirect->Clear();
}

// Waits for an event that is running on another thread, since events hold the sink lock while they
// call the session. Later events find no sink and are dropped.
void CZUNRoomLogicProxy::ClearRoomSink() {
  // Declared before the lock so that it is destroyed after it: the sink's reference is given up
  // with the lock already released.
  AVScopePtr<IZUNRoomSink> dropped;
  ScopedLock hold(sink_lock_);
  dropped = std::move(session_sink_);
}

// Prefers the second room as soon as it is in, even though the swap comes later. The output is
// overwritten in every case with a non-null out, and is empty when false comes back for lack of a
// room.
bool CZUNRoomLogicProxy::GetActiveRoomLogic(AVScopePtr<CZUNRoomLogic>* out) {
  if (!out) return false;
  ScopedLock hold(logic_lock_);
  *out = (redirect_ && redirect_->GetRoomState() == kRoomStateInRoom) ? redirect_ : current_;
  return static_cast<bool>(*out);
}

bool CZUNRoomLogicProxy::Close(uint32_t reason, IZUNRoomQuitCallback* callback) {
  // Held: a callback below may let go of the proxy and its logics.
  AVScopePtr<CZUNRoomLogicProxy> hold = AVScopePtr<CZUNRoomLogicProxy>::Retain(this);
  AVScopePtr<CZUNRoomLogic> redirect = GetRedirectRoomLogic();
  if (redirect) {
    ROOM_LOG(kLogLevelInfo, "Close", "Close Redirect Room");
    const uint32_t state = redirect->GetRoomState();
    if (state == kRoomStateEntering) {
      // A room that is still entering gets no quit command. Leaving the entering state also stops
      // an enter request that is posted but has not run, since Request_AsyncFire checks for that
      // state.
      redirect->SetRoomState(kRoomStateIdle);
    } else if (state == kRoomStateInRoom) {
      redirect->SetFetchTimer(0, 0);
      // No callback here: the caller's callback belongs to the current room's quit below, and one
      // close should not be answered twice.
      redirect->Quit(reason, nullptr);
    }
  }
  AVScopePtr<CZUNRoomLogic> current = GetRoomLogic();
  if (current) {
    ROOM_LOG(kLogLevelInfo, "Close", "Close Room");
    switch (current->GetRoomState()) {
      case kRoomStateIdle:
        // An idle room has nothing to quit, so the answer comes at once, with the reason as its
        // result: a close with reason 3 reports 3.
        if (callback) {
          // Held during the call, because the callback may drop the last other reference to
          // itself.
          AVScopePtr<IZUNRoomQuitCallback> keep =
              AVScopePtr<IZUNRoomQuitCallback>::Retain(callback);
          callback->OnQuitResult(static_cast<int32_t>(reason), nullptr);
        }
        break;
      case kRoomStateEntering:
        current->SetRoomState(kRoomStateIdle);
        break;
      case kRoomStateInRoom:
        current->SetFetchTimer(0, 0);
        current->Quit(reason, callback);
        break;
      default:
        break;
    }
  }
  return true;
}

// Merges instead of replacing: an option without the text flag leaves an earlier saved text in
// place. The object to hold is replaced on each call that brings an option.
bool CZUNRoomLogicProxy::SaveZUNAbilityOption(const tagZUNAbilityOption* ability, AVObject* keep) {
  ROOM_LOG(kLogLevelInfo, "SaveZUNAbilityOption", "save zun ability option");
  if (!ability) return false;
  if (!saved_ability_) saved_ability_ = MakeRef<tagZUNAbilityOption>();
  if (ability->presence_mask & tagZUNAbilityOption::kHasUtf16Text) {
    saved_ability_->utf16_text = ability->utf16_text;
    saved_ability_->presence_mask |= tagZUNAbilityOption::kHasUtf16Text;
  }
  kept_ = AVScopePtr<AVObject>::Retain(keep);
  return true;
}

// Does nothing while a second room exists. That room starts its own hello when it reports that it
// is in.
void CZUNRoomLogicProxy::StartHello() {
  AVScopePtr<CZUNRoomLogic> current = GetRoomLogic();
  if (current && !GetRedirectRoomLogic()) current->StartHello();
}

bool CZUNRoomLogicProxy::SendAudio(std::span<const uint8_t> header,
                                   std::span<const uint8_t> payload, uint32_t timestamp,
                                   int8_t stream_type) {
  // Both references are copied in one hold of the lock, so a swap in between cannot make the
  // packet go twice to one room or miss one. Sending itself runs without the lock.
  AVScopePtr<CZUNRoomLogic> current, redirect;
  {
    ScopedLock hold(logic_lock_);
    current = current_;
    redirect = redirect_;
  }
  bool taken = current && current->SendAudio(header, payload, timestamp, stream_type);
  if (redirect && redirect->GetRoomState() == kRoomStateInRoom) {
    // The send stands left of the || on purpose. With taken first, a packet the old room took
    // would never reach the new one, and both need the stream while they overlap.
    taken = redirect->SendAudio(header, payload, timestamp, stream_type) || taken;
  }
  return taken;
}

bool CZUNRoomLogicProxy::SendScPushReply(const tagScPushPacketRecv& push, tagScPushDataReply* reply,
                                         IScPushReplyCodec* codec) {
  for (AVScopePtr<CZUNRoomLogic> logic : {GetRoomLogic(), GetRedirectRoomLogic()}) {
    if (logic && logic->GetRoomState() == kRoomStateInRoom) {
      // The first room that is in decides the result; if its send fails, the other room is not
      // tried.
      return logic->SendScPushReply(push, reply, codec);
    }
  }
  return false;
}

// Reports idle for as long as a second room exists, even when the current one is in. After the
// swap redirect_ is empty again and the new room's own state shows.
uint32_t CZUNRoomLogicProxy::GetRoomState() {
  ScopedLock hold(logic_lock_);
  if (redirect_ || !current_) return kRoomStateIdle;
  return current_->GetRoomState();
}

// Ignored during a redirect, which moves the states of both rooms itself. The call is made outside
// the lock, as a state change can come back through Logic_OnStateChanged, which takes that lock.
void CZUNRoomLogicProxy::SetRoomState(uint32_t state) {
  AVScopePtr<CZUNRoomLogic> current;
  {
    ScopedLock hold(logic_lock_);
    if (redirect_) return;
    current = current_;
  }
  if (current) current->SetRoomState(state);
}

// Keeps the second room's states from the session until the swap makes it the current one, so that
// the session does not see a second entering and joining.
void CZUNRoomLogicProxy::Logic_OnStateChanged(CZUNRoomLogic* logic, uint32_t old_state,
                                              uint32_t new_state) {
  AVScopePtr<CZUNRoomLogic> redirect = GetRedirectRoomLogic();
  if (redirect.get() == logic) {
    if (new_state == kRoomStateInRoom) {
      redirect->StartHello();
      ROOM_LOG(kLogLevelInfo, "Logic_OnStateChanged", "Room Redirect connected");
      // Setting the bit again changes nothing: the status stays 1 until the swap or the error
      // timer puts it back to 0.
      status_ |= 1;
    }
    return;
  }
  // Drops late events of a logic that has been replaced. The swap changes current_ before it
  // clears the old room, so states raised by that clearing end here.
  if (!IsCurrent(logic)) return;
  // The session does not see the origin room leave while the new room is in already.
  if (redirect && redirect->GetRoomState() == kRoomStateInRoom &&
      (new_state == kRoomStateIdle || new_state == kRoomStateQuitting)) {
    return;
  }
  ToSession([&](IZUNRoomSink& s) { s.OnStateChanged(logic, old_state, new_state); });
}

// Does not use ToSession, which cannot tell its caller whether a sink was there. Asking for the
// second room inside takes the logic lock under the sink lock, which is the allowed order.
void CZUNRoomLogicProxy::Logic_OnHelloStat(CZUNRoomLogic* logic, Cs0x115_0x116::tagDataSend* send) {
  ScopedLock hold(sink_lock_);
  if (session_sink_) {
    session_sink_->OnHelloStat(logic, send);
  } else if (!redirect_heard_ && GetRedirectRoomLogic().get() == logic) {
    // A redirect room that says hello before its first round trip has been heard.
    status_ |= 1;
  }
}

void CZUNRoomLogicProxy::Logic_OnKalmanParam(CZUNRoomLogic* logic, uint32_t rtt, uint16_t uplink) {
  if (GetRedirectRoomLogic().get() == logic) {
    // The exchange returns the old value, so only the first round trip of a redirect sets the bit.
    // Figures of the second room go no further, and the session's figures stay those of one path.
    if (!redirect_heard_.exchange(true)) status_ |= 1;
    return;
  }
  ToSession([&](IZUNRoomSink& s) { s.OnKalmanParam(logic, rtt, uplink); });
}

void CZUNRoomLogicProxy::Logic_OnRecvIpRedirectScPush(CZUNRoomLogic* logic, const std::string& text,
                                                      uint32_t value, uint32_t extra) {
  // Held over both the test and the call, so that ClearRoomSink cannot take the sink away between
  // them.
  ScopedLock hold(sink_lock_);
  if (!session_sink_) return;
  status_ |= 1;
  if (GetRedirectRoomLogic()) {
    ROOM_LOG(kLogLevelInfo, "Logic_OnRecvIpRedirectScPush",
             "redirecting. igrone ip redirect scpush");
    return;
  }
  ROOM_LOG(kLogLevelInfo, "Logic_OnRecvIpRedirectScPush", "notify ip redirect scpush");
  session_sink_->OnRecvIpRedirectScPush(logic, text, value, extra);
}

// Sets up the second logic next to the current one and posts its enter request. The slot redirect_
// also serves as the mark that a redirect is running, so a second call returns false until a timer
// step or ReleaseRoomLogics empties it.
bool CZUNRoomLogicProxy::RoomRedirect(uint32_t room_id, std::span<const RoomServerEntry> servers,
                                      tagZUNAbilityOption* ability, std::span<const uint8_t> key) {
  if (GetRedirectRoomLogic()) {
    ROOM_LOG(kLogLevelInfo, "RoomRedirect", "Room Redirect is processing");
    return false;
  }
  ROOM_LOG(kLogLevelInfo, "RoomRedirect", "Room Redirect");
  auto logic = MakeRef<CZUNRoomLogic>(room_task(), self_uin_);
  // The second room shares owner and delegate with the first. It is stored only after this
  // succeeds; otherwise a failed start would block every later redirect.
  if (!logic->Create(room_id, servers, key, owner_.get(), delegate_.get())) return false;
  {
    ScopedLock hold(logic_lock_);
    redirect_ = logic;
  }
  redirect_heard_ = false;
  // The new room fetches no members until it has taken the place of the old one.
  logic->SetFetchTimer(0, 0);
  if (!ability || !saved_ability_) return true;
  if (saved_ability_->presence_mask & tagZUNAbilityOption::kHasUtf16Text) {
    ability->utf16_text = saved_ability_->utf16_text;
    ability->presence_mask |= tagZUNAbilityOption::kHasUtf16Text;
  }
  return RedirectRequest(ability, request_callback_.get());
}

bool CZUNRoomLogicProxy::RedirectRequest(tagZUNAbilityOption* ability,
                                         IZUNRoomRequestCallback* callback) {
  AVScopePtr<CZUNRoomLogic> redirect = GetRedirectRoomLogic();
  if (!redirect || !ability) return false;
  ROOM_LOG(kLogLevelInfo, "RoomRedirect", "Room Redirect request");
  status_ |= 1;
  // Must come before the posting: the posted work gives up unless it finds the room entering.
  redirect->SetRoomState(kRoomStateEntering);
  // Counted references go along, since the caller may have let go of both objects by the time the
  // task runs them.
  Request_AsyncFire(AVScopePtr<tagZUNAbilityOption>::Retain(ability),
                    AVScopePtr<IZUNRoomRequestCallback>::Retain(callback));
  return true;
}

void CZUNRoomLogicProxy::Request_AsyncFire(AVScopePtr<tagZUNAbilityOption> ability,
                                           AVScopePtr<IZUNRoomRequestCallback> callback) {
  RunOnTask("Request_AsyncFire", [this, ability, callback] {
    AVScopePtr<CZUNRoomLogic> logic = GetRedirectRoomLogic();
    // The room can have been closed or released between posting and running. Close leaves it idle,
    // and then no enter request goes out.
    if (!logic || logic->GetRoomState() != kRoomStateEntering) return;
    bool requested = false;
    if (owner_ && owner_->FillEnterParam(ability.get())) {
      // The new room takes over what the session set in the old one: the team and audio mode
      // go with the enter command, the position settings after it.
      AVScopePtr<CZUNRoomLogic> current = GetRoomLogic();
      if (current) {
        logic->ChangeGameAudioMode(current->GetGameAudioMode());
        logic->SetTeamID(current->GetTeamID());
        // The setter marks the route for re-sending, so the new room sends it itself through
        // SendPendingRoute rather than with the enter command.
        logic->SetAudioRouteRecord(current->GetAudioRouteRecord());
      }
      requested = logic->Request(ability.get(), callback.get(), owner_->GetRequestKind(),
                                 owner_->GetRoomType());
      if (current) {
        logic->EnablePositionReport(current->IsPositionReportEnabled());
        logic->Set3DInTeam(current->Is3DInTeam());
        logic->SetRecvRange(current->GetRecvRange());
        int32_t x = 0, y = 0, z = 0;
        current->GetSelfPosition(&x, &y, &z);
        // Only the position is kept: it goes over with the host's fixed orientation.
        logic->SetSelfPosition({x, y, z}, kUnitAxes);
      }
    }
    // A request that could not be sent is answered as if no reply had come. It then takes the same
    // way as a time-out, to error 3, and the redirect does not hang without an answer.
    if (!requested && callback) callback->OnRequestResult(kCsCmdResultNoReply, nullptr, 0, 0, 0, 0);
  });
}

// No reply becomes error 3 and a bad reply error 2, both through RoomRedirectError. Success needs
// an OK result as well as a reply with a return code of 0.
void CZUNRoomLogicProxy::OnRedirectRequestResult(int32_t result, tagCsCmdDataReply* reply,
                                                 uint32_t room_id) {
  ROOM_LOG(kLogLevelInfo, "OnRoomRedirectRequestCallback",
           "Room Redirect call back roomid = %u eresult = %d retcode = %d bnewroom = %d", room_id,
           result, reply ? reply->ret_code : kRetCodeNoReply, 0);
  if (result == kCsCmdResultNoReply) {
    ROOM_LOG(kLogLevelError, "OnRoomRedirectRequestCallback", "Room Redirect request time out");
    status_ |= 1;
    RoomRedirectError(kRedirectTimedOut);
  } else if (result == kCsCmdResultBadReply) {
    ROOM_LOG(kLogLevelError, "OnRoomRedirectRequestCallback", "Room Redirect callback fail");
    status_ |= 1;
    RoomRedirectError(kRedirectRequestFailed);
  } else if (result != kCsCmdResultOk) {
    ROOM_LOG(kLogLevelError, "OnRoomRedirectRequestCallback", "Room Redirect request anou err");
    status_ |= 1;
  } else if (reply && reply->ret_code == 0) {
    // The session's audio logic watches the stream of the new room.
    if (owner_) owner_->SetAudioCheckTimer(kRedirectCheckMs, kRedirectSilenceLimit);
    AVScopePtr<CZUNRoomLogic> current = GetRoomLogic();
    AVScopePtr<CZUNRoomLogic> redirect = GetRedirectRoomLogic();
    // Either room may have been released while the request was under way; the steps go on only
    // with both.
    if (current && redirect) {
      redirect->SetUDTVersion(current->GetUDTVersion());
      RoomRedirectSuccess();
    }
    ROOM_LOG(kLogLevelInfo, "OnRoomRedirectRequestCallback", "Room Redirect request success");
  }
}

// Setting the timer is posted because quit callbacks may arrive on another thread. One-shot, so
// that each step runs once and the next one is chosen by what happened meanwhile.
void CZUNRoomLogicProxy::SetStepTimer(uint32_t timer_id) {
  RunOnTask("AsynSetTimer",
            [this, timer_id] { SetTimer(kRedirectStepMs, timer_id, /*one_shot=*/true); });
}

// Chooses the next step by the old room's state. If it is in, there are 100 ms to the quit, the
// quit itself and 100 ms more to the swap; if it has left already, the swap comes after the first
// 100 ms.
void CZUNRoomLogicProxy::RoomRedirectSuccess() {
  AVScopePtr<CZUNRoomLogic> current = GetRoomLogic();
  if (current) {
    const uint32_t state = current->GetRoomState();
    ROOM_LOG(kLogLevelInfo, "RoomRedirectSuccess",
             "Room Redirect Success!, State[%u], WaitTime[%u]", state, kRedirectStepMs);
    if (state == kRoomStateIdle || state == kRoomStateQuitting) {
      SetStepTimer(kTimerSwap);
    } else if (state == kRoomStateEntering) {
      current->SetRoomState(kRoomStateIdle);
      SetStepTimer(kTimerSwap);
    } else if (state == kRoomStateInRoom) {
      SetStepTimer(kTimerQuitOrigin);
    }
  }
  // Code 0 reports success here, as soon as the new room has accepted; the swap later sends no
  // status of its own.
  ToSession([&](IZUNRoomSink& s) { s.OnIpRedirectStatus(current.get(), 0, 0); });
}

void CZUNRoomLogicProxy::RoomRedirectError(uint32_t code) {
  // Stored because the report may come a quit and a timer later, when the code is no longer at
  // hand.
  error_code_ = code;
  AVScopePtr<CZUNRoomLogic> redirect = GetRedirectRoomLogic();
  if (!redirect) {
    // With no room to wind down, the session hears at once and no timer is needed.
    const uint32_t status = status_;
    ToSession([&](IZUNRoomSink& s) { s.OnIpRedirectStatus(nullptr, code, status); });
    return;
  }
  ROOM_LOG(kLogLevelInfo, "RoomRedirectError", "Room Redirect Close Room");
  const uint32_t state = redirect->GetRoomState();
  if (state == kRoomStateInRoom) {
    // The error timer is not set here: OnRedirectQuit sets it once the quit has been answered.
    redirect->Quit(kQuitForRedirect, redirect_quit_callback_.get());
    redirect->SetFetchTimer(0, 0);
    return;
  }
  // For a time-out this gives: entering to idle, 100 ms, then the error timer reports code 3 with
  // status 1.
  if (state == kRoomStateEntering) redirect->SetRoomState(kRoomStateIdle);
  SetStepTimer(kTimerError);
}

// The answer may come after the room was released; then there is nothing left to drop and no timer
// is set.
void CZUNRoomLogicProxy::OnRedirectQuit() {
  if (!GetRedirectRoomLogic()) return;
  ROOM_LOG(kLogLevelInfo, "OnRedirectQuit", "Room Redirect Redirect room quit room callback");
  SetStepTimer(kTimerError);
}

void CZUNRoomLogicProxy::OnOriginQuit() {
  if (!GetRoomLogic()) return;
  ROOM_LOG(kLogLevelInfo, "OnOriginQuit", "Room Redirect Origin room quit room callback");
  SetStepTimer(kTimerSwap);
}

void CZUNRoomLogicProxy::OnTimer(uint32_t timer_id) {
  // Events sent to the session below may release the last other reference to the proxy in the
  // middle of a step.
  AVScopePtr<CZUNRoomLogicProxy> hold = AVScopePtr<CZUNRoomLogicProxy>::Retain(this);
  switch (timer_id) {
    case kTimerSwap: {
      ROOM_LOG(kLogLevelInfo, "OnTimer", "Timer: Room Redirect Success");
      AVScopePtr<CZUNRoomLogic> old, now;
      {
        ScopedLock lock(logic_lock_);
        // A release during the wait can have emptied either slot. The step then ends without
        // touching what is left.
        if (!current_ || !redirect_) break;
        now = std::move(redirect_);
        // Both moves happen in one hold of the lock, so no reader finds the proxy without a
        // current room during the swap.
        old = std::exchange(current_, now);
      }
      // The old room lets go of its connection and its sink before it goes.
      old->Clear();
      // Turns member fetching back on, which RoomRedirect had switched off with 0, 0 for the time
      // of the overlap.
      now->SetFetchTimer(20000, 3);
      status_ = 0;
      error_code_ = 0;
      break;
    }
    case kTimerError: {
      ROOM_LOG(kLogLevelInfo, "OnTimer", "Timer: Room Redirect Error");
      AVScopePtr<CZUNRoomLogic> redirect;
      {
        ScopedLock lock(logic_lock_);
        // Emptying the slot ends the redirect. A second error timer finds nothing here and leaves
        // without a second report.
        redirect = std::move(redirect_);
      }
      if (!redirect) break;
      redirect->Clear();
      const uint32_t code = error_code_, status = status_;
      // The local reference keeps the cleared logic alive while the session looks at the pointer
      // it is given.
      ToSession([&](IZUNRoomSink& s) { s.OnIpRedirectStatus(redirect.get(), code, status); });
      status_ = 0;
      error_code_ = 0;
      break;
    }
    case kTimerQuitOrigin: {
      ROOM_LOG(kLogLevelInfo, "OnTimer", "Timer: Room Redirect Quit Origin Room");
      if (AVScopePtr<CZUNRoomLogic> current = GetRoomLogic()) {
        // The swap does not follow here but from OnOriginQuit, so the old room stays current until
        // its quit has been answered.
        current->Quit(kQuitForRedirect, origin_quit_callback_.get());
        current->SetFetchTimer(0, 0);
      }
      break;
    }
    default:
      break;
  }
}
