/*
 * Runs a room over one server connection at a time: it takes servers in list order, sends the
 * enter and quit commands through handler objects, and passes channel changes and server pushes on
 * to the room sink. Events come in through small adapters that hold the room logic weakly, while
 * handlers reach it through RoomLogicRef, which Clear empties. Create has to come first; Request
 * then needs the entering state and Quit the in-room state, or they refuse. The sink, the
 * connection and the handlers are called on pointers copied under state_lock_ after its release,
 * so that they can call back in.
 */
#include "room/logic/room_logic.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/task/ref_count_object_pool.h"
#include "room/connection/connect_counters.h"
#include "room/connection/network_impl.h"
#include "room/connection/room_reports.h"
#include "room/logic/kick_out.h"
#include "room/logic/room_handlers.h"
#include "room/room_log.h"

namespace {

// The connection's sink: hands each call to the room logic while it lives.
class CsSinkAdapter final : public IZUNCsSink {
 public:
  explicit CsSinkAdapter(CZUNRoomLogic* logic) : logic_(logic) {}
  void OnCsStateChanged(uint32_t old_state, uint32_t new_state) override {
    if (auto logic = logic_.Lock()) logic->CsSink_OnCsStateChanged(old_state, new_state);
  }
  void OnRecvScPush(const tagScPushPacketRecv& push) override {
    if (auto logic = logic_.Lock()) logic->CsSink_OnRecvScPush(push);
  }
  void OnRecvScPBPush(const tagPBCmdPacket& push) override {
    if (auto logic = logic_.Lock()) logic->CsSink_OnRecvScPBPush(push);
  }
  void OnRecvStream(tagStreamPacket& packet, uint32_t counter) override {
    if (auto logic = logic_.Lock()) logic->CsSink_OnRecvStream(packet, counter);
  }

 private:
  // Weak because the room logic owns this adapter through cs_sink_: a counted pointer here would
  // be a cycle that keeps both alive.
  AVWeakPtr<CZUNRoomLogic> logic_;
};

// The member list's sink.
class MemberSinkAdapter final : public IZUNUserInfoSink {
 public:
  explicit MemberSinkAdapter(CZUNRoomLogic* logic) : logic_(logic) {}
  AVScopePtr<Cs0x0B_0x0C::CCsCmdJob> CreateFetchJob() override {
    auto logic = logic_.Lock();
    // Null once the room logic is gone, and also when CreateFetchJob itself has no job to give.
    return logic ? logic->CreateFetchJob() : nullptr;
  }
  void OnRefused(uint16_t kind, int32_t code) override {
    if (auto logic = logic_.Lock()) logic->OnMembersRefused(kind, code);
  }
  void OnUserDelete(const UserInfoList& members) override {
    Raise([&](IZUNRoomSink& sink, CZUNRoomLogic* logic) { sink.OnUserDelete(logic, members); });
  }
  void OnUserInfoUpdate(const UserInfoList& members) override {
    Raise([&](IZUNRoomSink& sink, CZUNRoomLogic* logic) { sink.OnUserInfoUpdate(logic, members); });
  }
  void OnUserJoin(const UserInfoList& members) override {
    Raise([&](IZUNRoomSink& sink, CZUNRoomLogic* logic) { sink.OnUserJoin(logic, members); });
  }
  void OnUserPosChanged(const UserInfoList* members) override {
    Raise([&](IZUNRoomSink& sink, CZUNRoomLogic* logic) { sink.OnUserPosChanged(logic, members); });
  }

 private:
  template <class F>
  void Raise(F&& event) {
    // The locked pointer lives until the event returns, so the room logic passed to the sink
    // cannot go away during the call.
    auto logic = logic_.Lock();
    if (!logic) return;
    // sink() copies the pointer under the state lock and releases the lock before the event runs.
    // Without a sink the event is dropped.
    if (AVScopePtr<IZUNRoomSink> sink = logic->sink()) event(*sink, logic.get());
  }
  AVWeakPtr<CZUNRoomLogic> logic_;
};

// Brings the hello's outcome to Hello_OnCallback. The room logic owns it through hello_callback_,
// hence the weak pointer back; an outcome that comes after the room logic's end is dropped.
class HelloCallbackAdapter final : public Cs0x115_0x116::IHelloCallback {
 public:
  explicit HelloCallbackAdapter(CZUNRoomLogic* logic) : logic_(logic) {}
  void OnHelloResult(int32_t result, Cs0x115_0x116::tagDataSend* send,
                     Cs0x115_0x116::tagDataReply* reply) override {
    if (auto logic = logic_.Lock()) logic->Hello_OnCallback(result, send, reply);
  }

 private:
  AVWeakPtr<CZUNRoomLogic> logic_;
};

}  // namespace

// Takes the counted reference under the same lock that Clear uses, so the pointer cannot be
// cleared between reading and retaining it. After Clear the result is null, and callers have to
// test for that.
AVScopePtr<CZUNRoomLogic> RoomLogicRef::Get() {
  ScopedLock hold(lock_);
  return AVScopePtr<CZUNRoomLogic>::Retain(logic_);
}

void RoomLogicRef::Clear() {
  ScopedLock hold(lock_);
  logic_ = nullptr;
}

// The adapters and the handlers' reference are made once here; ConnectNext gives the same cs_sink_
// to each connection it makes.
CZUNRoomLogic::CZUNRoomLogic(const RoomTask& task, uint64_t self_uin)
    : RoomTaskBinding(task),
      self_uin_(self_uin),
      room_(MakeRef<tagRoomInfo>()),
      self_(MakeRef<RoomLogicRef>(this)),
      cs_sink_(MakeRef<CsSinkAdapter>(this)),
      member_sink_(MakeRef<MemberSinkAdapter>(this)),
      hello_callback_(MakeRef<HelloCallbackAdapter>(this)),
      rates_(task.clock()) {
  SetTask(task.get());
}

CZUNRoomLogic::~CZUNRoomLogic() {
  // The reference object can outlive the room logic in a handler's hands, so its bare pointer is
  // cleared before anything else is taken down.
  self_->Clear();
  ResetMembers(/*drop=*/true);
}

void CZUNRoomLogic::DeleteThis() {
  // The timers belong to the task thread: the room logic ends there.
  RoomTaskDeleter::Run(room_task(), [this] { DeleteNow(); });
}

// Returns a counted copy, so the caller can use the sink without the lock even if Clear drops
// sink_ meanwhile.
AVScopePtr<IZUNRoomSink> CZUNRoomLogic::sink() const {
  ScopedLock hold(state_lock_);
  return sink_;
}

AVScopePtr<IZUNCsProcessor> CZUNRoomLogic::network() const {
  ScopedLock hold(state_lock_);
  return network_;
}

bool CZUNRoomLogic::Create(uint32_t room_id, std::span<const RoomServerEntry> servers,
                           std::span<const uint8_t> key, IZUNRoomOwner* owner, IZUNRoomSink* sink) {
  ROOM_LOG(kLogLevelInfo, "Create", "Create. room id = %d", room_id);
  // A refusal here leaves the room id, the servers, the owner and the sink as they were.
  if (servers.empty() || key.empty() || !room_->SetRoomKey(key)) return false;
  room_->room_id = room_id;
  ScopedLock hold(state_lock_);
  servers_.assign(servers.begin(), servers.end());
  for (const RoomServerEntry& server : servers_) {
    ROOM_LOG(kLogLevelInfo, "Create", server.is_tcp ? "tcp server %s:%d" : "udp server %s:%d",
             RoomDottedAddress(server.address).c_str(), server.port);
  }
  // One before the first entry: ConnectNext increments before it reads, so its first call takes
  // entry 0.
  server_index_ = -1;
  owner_ = AVScopePtr<IZUNRoomOwner>::Retain(owner);
  sink_ = AVScopePtr<IZUNRoomSink>::Retain(sink);
  return true;
}

bool CZUNRoomLogic::GetCurrentServer(RoomServerEntry* out) const {
  ScopedLock hold(state_lock_);
  // The index is -1 until ConnectNext has picked a server, so there is no current server between
  // Create and the first connection.
  if (!out || server_index_ < 0 || server_index_ >= static_cast<int32_t>(servers_.size())) {
    return false;
  }
  *out = servers_[static_cast<size_t>(server_index_)];
  return true;
}

bool CZUNRoomLogic::ConnectNext(AVScopePtr<IZUNCsProcessor>* out) {
  AVScopePtr<IZUNCsProcessor> old;
  RoomServerEntry server;
  {
    ScopedLock hold(state_lock_);
    // With three servers, three calls use the entries 0, 1 and 2; the fourth finds 2 + 1 >= 3 and
    // returns false. This test comes before network_ is moved out, so at the list's end the
    // connection in use stays.
    if (server_index_ + 1 >= static_cast<int32_t>(servers_.size())) return false;
    old = std::move(network_);
    // The index moves on before the connection is made. If making it fails, the entry counts as
    // used and the next call tries the one after it.
    server = servers_[static_cast<size_t>(++server_index_)];
  }
  // The old connection is let go outside the state lock, because its teardown may call into the
  // room logic, and before the new one is made.
  old.reset();
  AVScopePtr<IZUNCsProcessor> network;
  if (!CreateRoomNetwork(room_.get(), server, cs_sink_.get(), room_task(), &network)) {
    return false;
  }
  AVScopePtr<Cs0x115_0x116::CCsCmdJob> hello;
  std::optional<tagUDTParamRecord> udt_param;
  std::vector<AVScopePtr<CSettingJob>> jobs;
  {
    // The new connection is published and the jobs are copied in one locked step; attaching them
    // waits until the lock is released.
    ScopedLock hold(state_lock_);
    network_ = network;
    hello = hello_job_;
    udt_param = udt_param_;
    jobs = setting_jobs_;
  }
  // Every job follows the room to its new connection, and so do the transport's parameters.
  if (hello) hello->AttachNetwork(network.get());
  for (const AVScopePtr<CSettingJob>& job : jobs) job->AttachNetwork(network.get());
  if (udt_param) ApplyUDTParam(*network, *udt_param);
  // Request passes null here, since it needs only the connection's existence and not the pointer.
  if (out) *out = std::move(network);
  return true;
}

void CZUNRoomLogic::SetChannelListener(CRoomStateHandler* handler) {
  // Declared before the lock and so destroyed after it: if this was the old handler's last
  // reference, its destructor runs with the state lock released. A null handler just removes the
  // listener.
  AVScopePtr<CRoomStateHandler> dropped;
  ScopedLock hold(state_lock_);
  dropped = std::exchange(listener_, AVScopePtr<CRoomStateHandler>::Retain(handler));
}

uint32_t CZUNRoomLogic::GetRoomState() const {
  ScopedLock hold(state_lock_);
  return room_state_;
}

// Switches the state under the lock, then does the work tied to the change and tells the sink
// last. Returns the state before the call.
uint32_t CZUNRoomLogic::SetRoomState(uint32_t state) {
  uint32_t old = 0;
  AVScopePtr<IZUNRoomSink> sink;
  AVScopePtr<IZUNCsProcessor> network;
  {
    ScopedLock hold(state_lock_);
    old = room_state_;
    // Setting the state it already has does nothing: no log line, no member reset and no sink
    // call.
    if (old == state) return old;
    room_state_ = state;
    sink = sink_;
    network = network_;
  }
  ROOM_LOG(kLogLevelInfo, "SetRoomState", "RoomStateChange[%u->%u]", old, state);
  if (state == kRoomStateInRoom) {
    rates_.OnTimerTick();
    // Of the room states, only this one is passed on to the connection from here.
    if (network) network->SetRoomState(kRoomStateInRoom);
  }
  if (state == kRoomStateQuitting) KeepOwnerWhileQuitting(true);
  // Undoes what the step into quitting set up. A room that goes straight from in room to idle, as
  // after a broken connection, does not pass here.
  if (state == kRoomStateIdle && old == kRoomStateQuitting) {
    ResetMembers(/*drop=*/true);
    KeepOwnerWhileQuitting(false);
  }
  // Comes after the member list is dropped, so at the end of a quit the sink already reads a
  // member count of 0.
  if (sink) sink->OnStateChanged(this, old, state);
  return old;
}

// With keep set, puts the owner's keep-alive object into the process's pool and remembers it by
// bare pointer; without it, takes that object out again. Without a pool, or when the owner names
// no object, nothing is kept.
void CZUNRoomLogic::KeepOwnerWhileQuitting(bool keep) {
  AVScopePtr<RefCountObjectPool> pool;
  if (!RefCountObjectPool::GetInstance(&pool) || !pool) return;
  if (keep) {
    AVScopePtr<IZUNRoomOwner> owner;
    {
      ScopedLock hold(state_lock_);
      owner = owner_;
    }
    AVScopePtr<AVObject> kept = owner ? owner->KeepAliveTarget() : nullptr;
    if (!kept) return;
    // The pool gets its reference before kept_owner_ is set, since kept_owner_ counts none of its
    // own and relies on the pool's.
    pool->SetObject(kept.get());
    ScopedLock hold(state_lock_);
    kept_owner_ = kept.get();
    return;
  }
  AVScopePtr<AVObject> last;
  {
    ScopedLock hold(state_lock_);
    // The pool still holds what kept_owner_ names.
    last = AVScopePtr<AVObject>::Retain(std::exchange(kept_owner_, nullptr));
  }
  if (!last) return;
  // The reference in last was taken first, so this removal cannot destroy the object on the spot.
  pool->RemoveObject(last.get());
  // The quit's outcome has yet to reach the owner, and this room logic may be on the stack of
  // the owner's objects: a last reference goes on a later turn of the task thread.
  PostToTask("ReleaseQuitOwner", [last] { (void)last; });
}

// With drop, the list leaves members_ and loses its sink; without it, the list is emptied but
// stays in use with its sink attached. Without a list it does nothing, so repeated calls do no
// harm.
void CZUNRoomLogic::ResetMembers(bool drop) {
  AVScopePtr<CZUNUserInfoMgr> members;
  {
    ScopedLock hold(state_lock_);
    // Moved or copied under the lock, because the calls below go to the list after the lock is
    // released.
    members = drop ? std::move(members_) : members_;
  }
  if (!members) return;
  members->KillFetchAllTimer();
  members->ClearAll();
  // The sink goes last, so anything ClearAll reports still has a receiver.
  if (drop) members->ClearSink();
}

// Connects to the next server, makes a new member list, installs the handler as channel listener
// and sends the enter command. Each call that gets as far as ConnectNext uses up one server, so
// calling again after a failure moves down the list.
bool CZUNRoomLogic::Request(tagZUNAbilityOption* ability, IZUNRoomRequestCallback* callback,
                            uint32_t request_kind, uint32_t room_type) {
  RoomQualityRecord([](nsvyra::av::QualityStatRecord& record) { record.enterStage = 10200; });
  // The caller must have set the entering state beforehand; Request does not set it.
  if (GetRoomState() != kRoomStateEntering || !sink()) return false;
  if (!ConnectNext(nullptr)) return false;
  auto handler = MakeRef<CRoomPBRequestHandler>(self_, room_.get());
  GetRoomConnectCounters().Clear();
  {
    ScopedLock hold(state_lock_);
    ability_ = AVScopePtr<tagZUNAbilityOption>::Retain(ability);
    members_ = MakeRef<CZUNUserInfoMgr>(room_task(), self_uin_, member_sink_.get());
  }
  // Installed before Send, so that a channel change raised during the send already finds the
  // handler.
  SetChannelListener(handler.get());
  if (handler->Send(ability, callback, request_kind, team_id_, game_audio_mode_, room_type)) {
    ROOM_LOG(kLogLevelInfo, "Request", "Request Start");
    return true;
  }
  ROOM_LOG(kLogLevelError, "Request", "Request Error");
  // Only the listener is taken back. The room state, the new connection and the new member list
  // stay as they are for the caller to deal with.
  SetChannelListener(nullptr);
  return false;
}

bool CZUNRoomLogic::Quit(uint32_t reason, IZUNRoomQuitCallback* callback) {
  {
    // The window's figures are cleared before the state check, so also when the quit is then
    // refused. The block ends first because GetRoomState takes the state lock and no two locks may
    // be held together.
    ScopedLock hold(stats_lock_);
    window_packets_sent_ = 0;
    window_bytes_sent_ = 0;
    senders_.clear();
  }
  if (GetRoomState() != kRoomStateInRoom || !sink()) return false;
  // This way needs a callback: without one, reasons 2 and 3 go on to the quit command like any
  // other reason.
  if ((reason == 2 || reason == 3) && callback) {
    // The room is left without a word to the server.
    AVScopePtr<IZUNRoomQuitCallback> hold = AVScopePtr<IZUNRoomQuitCallback>::Retain(callback);
    // Reason 2 reports a missing reply and reason 3 a bad one. The callback runs while the room is
    // still in state in room; the change to idle follows.
    callback->OnQuitResult(reason == 2 ? kCsCmdResultNoReply : kCsCmdResultBadReply, nullptr);
    SetRoomState(kRoomStateIdle);
    // False means here that no quit command is under way, although the callback has already had
    // its result.
    return false;
  }
  auto handler = MakeRef<CRoomQuitHandler>(self_, room_.get());
  // As in Request, the listener is in place before the command goes out.
  SetChannelListener(handler.get());
  if (handler->Send(reason, callback)) {
    ROOM_LOG(kLogLevelInfo, "Quit", "Quit Start(dwRoomID=%u)", room_->room_id.load());
    // Empties the list but keeps the object; the later change from quitting to idle drops it.
    ResetMembers(/*drop=*/false);
    return true;
  }
  ROOM_LOG(kLogLevelError, "Quit", "Quit Error");
  SetChannelListener(nullptr);
  return false;
}

void CZUNRoomLogic::OnRequestResult(IZUNRoomRequestCallback* callback, int32_t result,
                                    tagCsCmdDataReply* reply, uint32_t room_id, uint8_t new_room,
                                    uint32_t identity, uint32_t room_type) {
  // The caller may let go of this room logic in its callback.
  AVScopePtr<CZUNRoomLogic> hold = AVScopePtr<CZUNRoomLogic>::Retain(this);
  if (callback) callback->OnRequestResult(result, reply, room_id, new_room, identity, room_type);
}

void CZUNRoomLogic::OnQuitResult(IZUNRoomQuitCallback* callback, int32_t result,
                                 tagCsCmdDataReply* reply) {
  // Keeps the room logic alive through the callback, for the same reason as in OnRequestResult.
  AVScopePtr<CZUNRoomLogic> hold = AVScopePtr<CZUNRoomLogic>::Retain(this);
  if (callback) callback->OnQuitResult(result, reply);
}

// Moves the shared objects into locals under the lock and lets them go when the function returns.
// The room state and the server list are left alone.
void CZUNRoomLogic::Clear() {
  ResetMembers(/*drop=*/true);
  AVScopePtr<IZUNRoomSink> sink;
  AVScopePtr<IZUNCsProcessor> network;
  AVScopePtr<CRoomStateHandler> listener;
  AVScopePtr<tagZUNAbilityOption> ability;
  AVScopePtr<Cs0x115_0x116::CCsCmdJob> hello;
  std::vector<AVScopePtr<CSettingJob>> jobs;
  {
    ScopedLock hold(state_lock_);
    jobs.swap(setting_jobs_);
    sink = std::move(sink_);
    network = std::move(network_);
    listener = std::move(listener_);
    ability = std::move(ability_);
    hello = std::move(hello_job_);
    udt_param_.reset();
  }
  // Runs before the locals above are destroyed, so a handler that ends with them and asks the
  // reference for the room logic gets null.
  self_->Clear();
}

void CZUNRoomLogic::CsSink_OnCsStateChanged(uint32_t old_state, uint32_t new_state) {
  ROOM_LOG(kLogLevelInfo, "CsSink_OnCsStateChanged", "ChannelStateChange[%u->%u]", old_state,
           new_state);
  // Read before the listener runs: an enter attempt that ends here is no break of the room.
  const uint32_t room_state = GetRoomState();
  AVScopePtr<CRoomStateHandler> listener;
  {
    ScopedLock hold(state_lock_);
    listener = listener_;
  }
  // The listener runs before the break is judged and may itself change the room state, which is
  // why the state was read above.
  if (listener) listener->OnChannelState(old_state, new_state);
  // Only a channel that was connected and then closed is a break; one that closes without having
  // connected is left to the listener. If the listener has already set the room to idle,
  // SetRoomState returns at once and OnConnectBreakup is still raised.
  if (old_state == kCsChannelConnected && new_state == kCsChannelClosed &&
      room_state != kRoomStateEntering) {
    SetRoomState(kRoomStateIdle);
    if (AVScopePtr<IZUNRoomSink> target = sink()) target->OnConnectBreakup(this);
  }
}

AVScopePtr<Cs0x0B_0x0C::CCsCmdJob> CZUNRoomLogic::CreateFetchJob() {
  AVScopePtr<IZUNCsProcessor> network;
  {
    ScopedLock hold(state_lock_);
    // State and connection are read under one lock, so the job is not made from the state of one
    // moment and the connection of another.
    if (room_state_ != kRoomStateInRoom) return nullptr;
    network = network_;
  }
  if (!network) return nullptr;
  auto job = MakeRef<Cs0x0B_0x0C::CCsCmdJob>(self_uin_);
  // The job is tied to the connection of this moment. ConnectNext moves only the hello and the
  // setting jobs to a new one.
  job->AttachNetwork(network.get());
  return job;
}

void CZUNRoomLogic::OnMembersRefused(uint16_t kind, int32_t code) {
  // Refusals come in on the network thread while the timers belong to the task thread, so the kill
  // is handed over. Without this timer no further hello is started by it.
  RunOnTask("KillHelloTimer", [this] { KillTimer(kHelloTimer); });
  if (AVScopePtr<IZUNRoomSink> target = sink()) target->OnServerRefused(this, kind, code);
}

void CZUNRoomLogic::SetFetchTimer(uint32_t interval_ms, uint32_t failure_limit) {
  AVScopePtr<CZUNUserInfoMgr> members;
  {
    ScopedLock hold(state_lock_);
    members = members_;
  }
  if (members) members->SetFetchTimer(interval_ms, failure_limit);
}

uint32_t CZUNRoomLogic::GetMemberCount() const {
  ScopedLock hold(state_lock_);
  // Read-only queries such as this one take the list's own lock inside the state lock. Calls that
  // start work, such as FetchAll, are made after the state lock is released.
  return members_ ? members_->GetMemberCount() : 0;
}

UserInfoList CZUNRoomLogic::GetAllUserInfo() const {
  ScopedLock hold(state_lock_);
  return members_ ? members_->GetAllUserInfo() : UserInfoList{};
}

uint32_t CZUNRoomLogic::GetMediaMemberCount() const {
  ScopedLock hold(state_lock_);
  return members_ ? members_->GetMediaMemberCount() : 0;
}

UserInfoList CZUNRoomLogic::GetActiveUserInfo() const {
  ScopedLock hold(state_lock_);
  return members_ ? members_->GetActiveUserInfo() : UserInfoList{};
}

bool CZUNRoomLogic::GetUserInfo(uint64_t uin, ZUNMemberInfo* out) const {
  ScopedLock hold(state_lock_);
  // False also for a null out, which is tested before the list is asked.
  return members_ && out && members_->GetUserInfo(uin, out);
}

void CZUNRoomLogic::FetchAllUserInfo() {
  AVScopePtr<CZUNUserInfoMgr> members;
  {
    ScopedLock hold(state_lock_);
    members = members_;
  }
  // Called without the state lock, because a fetch may ask for its job through CreateFetchJob,
  // which takes that lock itself.
  if (members) members->FetchAll();
}

bool CZUNRoomLogic::SendScPushReply(const tagScPushPacketRecv& push, tagScPushDataReply* reply,
                                    IScPushReplyCodec* codec) {
  AVScopePtr<IZUNCsProcessor> network = this->network();
  return network && network->SendScPushReply(push, reply, codec);
}

// Handles a push by its sub-command and answers over the connection that was in use when the push
// arrived. Outside the in-room state, a push is logged and gets no reply.
void CZUNRoomLogic::CsSink_OnRecvScPush(const tagScPushPacketRecv& push) {
  const uint32_t state = GetRoomState();
  if (state != kRoomStateInRoom) {
    ROOM_LOG(kLogLevelInfo, "CsSink_OnRecvScPush", "ignore sc push:0x%x room state:%d",
             push.sub_command, state);
    return;
  }
  AVScopePtr<IZUNCsProcessor> network = this->network();
  switch (push.sub_command) {
    case Sc0x19_0x1A::kSubCmd: {
      AVScopePtr<CZUNUserInfoMgr> members;
      {
        ScopedLock hold(state_lock_);
        members = members_;
      }
      if (!members) return;
      Sc0x19_0x1A::CCmdCodec codec;
      AVScopePtr<Sc0x19_0x1A::tagDataRecv> recv;
      // A body that cannot be decoded gets no reply; the same holds for the other decoded kinds
      // below.
      if (!codec.Decode(push.body.bytes(), &recv) || !recv) return;
      auto reply = MakeRef<Sc0x19_0x1A::tagDataReply>();
      // Answered only if the member list accepts the data.
      if (members->HandleRecvData(recv.get()) && network) {
        network->SendScPushReply(push, reply.get(), &codec);
      }
      return;
    }
    case Sc0x23_0x24::kSubCmd: {
      AVScopePtr<CMergePacketHandler> merger;
      {
        ScopedLock hold(state_lock_);
        // Made with the first part and then kept, so that parts arriving in separate pushes meet
        // in the same merger.
        if (!merger_) {
          // The merger belongs to the room logic, so its callback holds the room logic weakly; a
          // counted capture would keep both alive.
          AVWeakPtr<CZUNRoomLogic> weak(this);
          merger_ = MakeRef<CMergePacketHandler>(room_task(), [weak](std::span<const uint8_t> b) {
            if (auto logic = weak.Lock()) logic->DeliverMergedPacket(b);
          });
        }
        merger = merger_;
      }
      Sc0x23_0x24::CCmdCodec codec;
      AVScopePtr<Sc0x23_0x24::tagDataRecv> part;
      if (!codec.Decode(push.body.bytes(), &part) || !part) return;
      auto reply = MakeRef<Sc0x23_0x24::tagDataReply>();
      // OnPush also fills in the reply, which is sent only when it returns true.
      if (merger->OnPush(*part, *reply) && network) {
        network->SendScPushReply(push, reply.get(), &codec);
      }
      return;
    }
    case Sc0x62_0x63::kSubCmd: {
      Sc0x62_0x63::CCmdCodec codec;
      AVScopePtr<Sc0x62_0x63::tagDataRecv> recv;
      if (!codec.Decode(push.body.bytes(), &recv) || !recv) return;
      // The sink hears of the kick-out before the reply goes out. Should it call Clear, the reply
      // still has the connection copied above.
      ServerKickOut_OnNotify(recv->client_type);
      auto reply = MakeRef<Sc0x62_0x63::tagDataReply>();
      if (network) network->SendScPushReply(push, reply.get(), &codec);
      return;
    }
    case 0x7F:
      self_audio_selected_ = true;
      return;
    default:
      ROOM_LOG(kLogLevelDebug, "CsSink_OnRecvScPush", "RecvScPush. subcmd=%d, u64uin=%llu.",
               push.sub_command, static_cast<unsigned long long>(push.uin));
      // Other pushes go to the sink undecoded and unanswered; the sink can reply through
      // SendScPushReply.
      if (AVScopePtr<IZUNRoomSink> target = sink()) target->OnRecvOtherScPush(this, push);
  }
}

void CZUNRoomLogic::DeliverMergedPacket(std::span<const uint8_t> bytes) {
  // The joined bytes go back into the connection as received data. Without a connection they are
  // dropped.
  if (AVScopePtr<IZUNCsProcessor> network = this->network()) network->RecvData(bytes);
}

void CZUNRoomLogic::ServerKickOut_OnNotify(uint8_t client_type) {
  AVScopePtr<IZUNRoomSink> target = sink();
  if (!target) return;
  ROOM_LOG(kLogLevelError, "ServerKickOut_OnNotify", "ServerKickOut(cClientType[%u])", client_type);
  target->OnServerKickOut(this, client_type);
}

void CZUNRoomLogic::CsSink_OnRecvScPBPush(const tagPBCmdPacket& push) {
  if (GetRoomState() != kRoomStateInRoom) return;
  namespace pb = nsvyra::im::groupvideo::access;
  if (push.sub_command == Sc0x31F_0x320::kSubCmd) {
    ROOM_LOG(kLogLevelError, "CsSink_OnRecvScPBPush",
             "recv Sc0x31F_0x320 ipredirect cmd[%d] seq[%d] this[%p]", push.sub_command,
             push.sequence, static_cast<void*>(this));
    AVScopePtr<IZUNRoomSink> target = sink();
    if (!target) return;
    pb::GroupVideoBodyReq body;
    // A redirect must carry both fields 1 and 2; otherwise the sink is not told and no reply is
    // sent.
    if (!pb::ParseAccessBody(push.body.bytes(), pb::kIpRedirectField, body) ||
        !body.ip_redirect.HasField(1) || !body.ip_redirect.HasField(2)) {
      return;
    }
    target->OnRecvIpRedirectScPush(this, body.ip_redirect.text, body.ip_redirect.value, 0);
    if (AVScopePtr<IZUNCsProcessor> network = this->network()) {
      auto reply = MakeRef<Sc0x31F_0x320::tagDataReply>();
      Sc0x31F_0x320::CReplyCodec codec;
      network->SendScPBPushReply(push, reply.get(), &codec);
    }
    return;
  }
  // Any sub-command other than the two handled here is ignored without a reply.
  if (push.sub_command != Sc0x11B_0x11C::kSubCmd) return;
  pb::GroupVideoBodyReq body;
  if (!pb::ParseAccessBody(push.body.bytes(), pb::kSelectAbilityField, body)) return;
  const pb::SelectAbilityReq& select = body.select_ability;
  // A net part must carry the transport's parameters.
  if (select.HasField(3) && !select.net.HasField(1)) return;
  // These point into the local body and are valid only during the calls below. Null stands for a
  // part the push did not carry.
  const pb::AudioControl* audio = select.HasField(1) ? &select.audio : nullptr;
  const pb::UDTParam* udt = select.HasField(3) ? &select.net.udt : nullptr;
  if (AVScopePtr<IZUNRoomSink> target = sink()) target->OnRecvQosPush(this, audio, udt);
  if (udt) OnReceiveUDTParamPb(*udt);
  // The reply goes out even if the push had neither part, in which case the sink was given two
  // null pointers.
  if (AVScopePtr<IZUNCsProcessor> network = this->network()) {
    auto reply = MakeRef<Sc0x11B_0x11C::tagDataReply>();
    Sc0x11B_0x11C::CReplyCodec codec;
    network->SendScPBPushReply(push, reply.get(), &codec);
  }
}

// Builds the transport blocks from the push and the locally configured parameters, notes them in
// the room record, and applies them to the connection if they differ from the last ones. The
// locked blocks are separate so that the record lock and the state lock are not held together.
void CZUNRoomLogic::OnReceiveUDTParamPb(const nsvyra::im::groupvideo::access::UDTParam& param) {
  AVScopePtr<IZUNCsProcessor> network;
  Sc0x11B_0x11C::UdtBlocks blocks;
  {
    ScopedLock hold(state_lock_);
    // The pointer reaches into udt_param_, so the blocks have to be built before the state lock is
    // released.
    blocks = Sc0x11B_0x11C::MakeUdtBlocks(param, udt_param_ ? &*udt_param_ : nullptr);
  }
  {
    // The quality tips show the queues and the mode of the last push, also of a repeated one.
    ScopedLock hold(record_lock_);
    enter_info_.send_queue = blocks.send.wQueuePeriod;
    enter_info_.recv_queue = blocks.recv.TimelineDeltaMax;
    enter_info_.send_mode = blocks.send.wUdtMode;
    enter_info_.recv_mode = blocks.recv.Mode;
  }
  {
    ScopedLock hold(state_lock_);
    // Repeated blocks stop here and leave the connection untouched.
    if (last_udt_blocks_ && Sc0x11B_0x11C::SameBlocks(*last_udt_blocks_, blocks)) {
      ROOM_LOG(kLogLevelInfo, "OnReceiveUDTParamPb", "udt Param is same");
      return;
    }
    last_udt_blocks_ = blocks;
    network = network_;
  }
  Sc0x11B_0x11C::LogUdtParam(param, blocks);
  if (blocks.enabled) {
    ROOM_LOG(kLogLevelDebug, "OnReceiveUDTParamPb", "qos_udt enable open udt...");
    if (!network) return;
    udt_on_ = true;
    network->CanStartUDT(true);
    network->EnableUDTSend(true);
    // The version starts at 2, which turns this on; a version of 0 turns it off.
    network->EnableUDT_V2(udt_version_ >= 1);
    network->SetUDTParams(&blocks.send, &blocks.recv);
    return;
  }
  ROOM_LOG(kLogLevelDebug, "OnReceiveUDTParamPb", "qos_udt enable close udt...");
  if (!network) return;
  // Switching off leaves the connection's last parameters as they are; only the flag and the two
  // switches change.
  udt_on_ = false;
  network->CanStartUDT(false);
  network->EnableUDTSend(false);
}
