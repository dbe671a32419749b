// The range-audio settings and room setting commands of the room logic.
#include <cstdlib>
#include <memory>

#include "room/commands/raw_cmd.h"
#include "room/logic/room_logic.h"
#include "room/room_log.h"

// Keeps one job for each sub-command and hands out the same one again. Search and creation share
// one hold of the lock, so two threads cannot create two jobs for one sub-command. Null means
// there was neither a job nor a network to attach a new one to.
AVScopePtr<CSettingJob> CZUNRoomLogic::SettingJob(uint16_t sub_command) {
  ScopedLock hold(state_lock_);
  for (const AVScopePtr<CSettingJob>& job : setting_jobs_) {
    if (job->sub_command() == sub_command) return job;
  }
  if (!network_) return nullptr;
  auto job = MakeRef<CSettingJob>(sub_command);
  job->AttachNetwork(network_.get());
  setting_jobs_.push_back(job);
  return job;
}

bool CZUNRoomLogic::ChangeTeamID(int32_t team, IZUNSettingCallback* callback) {
  ROOM_LOG(kLogLevelError, "ChangeTeamID", "ChangeTeamID :%d", team);
  // Stored before sending and kept even if that fails, because SendGameReport reads it to decide
  // whether there is anything to report.
  team_id_ = team;
  AVScopePtr<CSettingJob> job = SettingJob(CSettingJob::kTeamId);
  if (!job) {
    ROOM_LOG(kLogLevelError, "ChangeTeamID", "ChangeTeamID failed");
    return false;
  }
  AVScopePtr<tagSettingSend> send = job->NewSend();
  // The field is unsigned, so a negative team wraps: -1 goes out as 4294967295.
  send->first = static_cast<uint32_t>(team);
  return job->Send(send, callback);
}

// The mode is kept and the position marked for sending even when false comes back. A redirect
// relies on this: it sets the mode on the new room before the enter request and does not look at
// the result.
bool CZUNRoomLogic::ChangeGameAudioMode(uint32_t mode) {
  game_audio_mode_ = mode;
  AVScopePtr<CSettingJob> job = SettingJob(CSettingJob::kGameAudioMode);
  position_pending_ = true;
  if (!job) return false;
  AVScopePtr<tagSettingSend> send = job->NewSend();
  send->first = mode;
  return job->Send(send, nullptr);
}

bool CZUNRoomLogic::ChangeRoomType(uint32_t first, uint32_t second, IZUNSettingCallback* callback) {
  AVScopePtr<CSettingJob> job = SettingJob(CSettingJob::kRoomType);
  if (!job) return false;
  AVScopePtr<tagSettingSend> send = job->NewSend();
  send->first = first;
  send->second = second;
  return job->Send(send, callback);
}

// Team 0 counts as having nothing to report: true comes back and no command goes out.
bool CZUNRoomLogic::SendGameReport(int32_t x, int32_t y, int32_t z, uint32_t range,
                                   IZUNSettingCallback* callback) {
  if (team_id_ == 0) return true;
  AVScopePtr<CSettingJob> job = SettingJob(CSettingJob::kGameReport);
  if (!job) return false;
  AVScopePtr<tagSettingSend> send = job->NewSend();
  // The server takes the origin and a range of 0 for no position: they go out moved by one.
  send->x = x;
  // Only the full origin is moved: 0, 0, 0 with range 0 goes out as 0, 1, 0 with range 1, while 0,
  // 0, 5 stays as it is.
  send->y = (x == 0 && y == 0 && z == 0) ? 1 : y;
  send->z = z;
  send->first = range == 0 ? 1 : range;
  return job->Send(send, callback);
}

void CZUNRoomLogic::SetRecvRange(uint32_t range) {
  // The exchange returns the old range in the same step, so only a real change marks the position
  // for sending.
  if (recv_range_.exchange(range) != range) position_pending_ = true;
}

void CZUNRoomLogic::SetSelfPosition(const RoomPosition& position, const PositionAxes& axes) {
  // A stored origin counts as not yet set and marks the position each time, even if the new one is
  // the origin too. Elsewhere only a move does: 5, 0, 0 set twice marks it once.
  const bool at_origin = self_x_ == 0 && self_y_ == 0 && self_z_ == 0;
  if (at_origin || self_x_ != position.x || self_y_ != position.y || self_z_ != position.z) {
    self_x_ = position.x;
    self_y_ = position.y;
    self_z_ = position.z;
    position_pending_ = true;
  }
  // Told on every call, moved or not, because the axes can turn while the position stays.
  if (AVScopePtr<IZUNRoomSink> target = sink()) {
    target->OnSelfPosition(position, axes, recv_range_.load());
  }
}

void CZUNRoomLogic::GetSelfPosition(int32_t* x, int32_t* y, int32_t* z) const {
  if (x) *x = self_x_;
  if (y) *y = self_y_;
  if (z) *z = self_z_;
}

// Puts the identity in the upper 32 bits and the room id in the lower: identity 2 and room 5 give
// 8589934597. A value other than 0 is kept and not worked out again.
uint64_t CZUNRoomLogic::GetRoomIdentity() {
  if (room_identity_ == 0) {
    room_identity_ = (uint64_t{room_->identity.load()} << 32) | room_->room_id.load();
  }
  return room_identity_;
}

bool CZUNRoomLogic::ChangeAVAbility(tagZUNAbilityOption* ability, uint32_t room_type,
                                    Cs0x1B9_0x1BA::IZUNChangeAVAbilityCallback* callback) {
  AVScopePtr<IZUNRoomOwner> owner;
  {
    ScopedLock hold(state_lock_);
    // Copied under the lock and called after it, so that no owner or sink code runs while the
    // state lock is held.
    owner = owner_;
  }
  if (room_type == kSessionRoomType && owner && owner->IsAlive()) room_type = owner->GetRoomType();
  // The sink fills the option before the role is set below; in the other order it could overwrite
  // that role.
  if (AVScopePtr<IZUNRoomSink> target = sink()) target->OnFillAbility(this, ability);
  // The role goes with the room type asked for, which may differ from the session's own.
  uint32_t role = 0;
  if (ability && owner && owner->GetAudioMode(room_type, &role)) {
    ability->dwGeneralRoleType = role;
  }
  ROOM_LOG(kLogLevelError, "ChangeAVAbility", "roomType[%d] roleType[%d]",
           static_cast<int32_t>(room_type),
           ability ? static_cast<int32_t>(ability->dwGeneralRoleType) : 0);
  AVScopePtr<Cs0x1B9_0x1BA::CCsCmdJob> job;
  {
    ScopedLock hold(state_lock_);
    if (!network_) return false;
    if (!ability_job_) ability_job_ = MakeRef<Cs0x1B9_0x1BA::CCsCmdJob>();
    // Attached on every call, since the job outlives a single command and the network may be
    // another one by now.
    ability_job_->AttachNetwork(network_.get());
    job = ability_job_;
  }
  return job->ChangeAVAbility(ability, callback);
}

bool CZUNRoomLogic::SendResendRequest(uint64_t uin, uint8_t stream_type,
                                      std::span<const uint32_t> sequences) {
  std::vector<ResendReqEntry> entries;
  // Takes the first kMaxResendEntries sequences in the order given; the rest are not part of this
  // request.
  for (size_t i = 0; i < sequences.size() && i < kMaxResendEntries; ++i) {
    entries.push_back({uin, stream_type, sequences[i], 0});
  }
  if (AVScopePtr<IZUNCsProcessor> network = this->network()) network->SendResendRequest(entries);
  return true;
}

namespace {
// The room logic's own answer path for route commands.
class RouteReplyAdapter final : public Cs0x187_0x188::IZUNChangeAudioBlackListCallback {
 public:
  explicit RouteReplyAdapter(CZUNRoomLogic* logic) : logic_(logic) {}
  void OnRouteResult(int32_t result, const AudioRouteRecord* route,
                     tagCsCmdDataReply* reply) override {
    if (auto logic = logic_.Lock()) logic->OnRouteReply(result, route, reply);
  }

 private:
  // Weak, because the logic itself holds the adapter in route_reply_. A reply after the logic has
  // gone is dropped.
  AVWeakPtr<CZUNRoomLogic> logic_;
};

// The listed accounts of a route side, read as unsigned decimal numbers.
void FillRouteSide(uint32_t type, const std::vector<std::string>& accounts, uint32_t* all,
                   uint32_t* kind, std::vector<AudioRouteEntry>* list, const char* name) {
  // Types 1 and 2 apply to the whole side, so the accounts are not read and the list stays as it
  // is. Other types turn into a kind two lower: 3 becomes 1 and 4 becomes 2, for the side and for
  // each entry.
  if (type == 1 || type == 2) {
    *all = type;
    *kind = 0;
    return;
  }
  *all = 0;
  *kind = type - 2;
  for (const std::string& text : accounts) {
    // Reading stops at the first character that is not a digit: 123abc gives 123. Text without a
    // leading number gives 0 and is still listed.
    const uint64_t account = std::strtoull(text.c_str(), nullptr, 10);
    ROOM_LOG(kLogLevelError, "SetServerAudioRoute", "audio route %s : %s = %llu", name,
             text.c_str(), static_cast<unsigned long long>(account));
    list->push_back({account, type - 2});
  }
}
}  // namespace

// Makes the job and the adapter on first use and attaches the present network each time. Takes the
// state lock itself, so callers release theirs before coming here.
AVScopePtr<Cs0x187_0x188::CCsCmdJob> CZUNRoomLogic::RouteJob() {
  ScopedLock hold(state_lock_);
  if (!network_) return nullptr;
  if (!route_job_) route_job_ = MakeRef<Cs0x187_0x188::CCsCmdJob>();
  if (!route_reply_) route_reply_ = MakeRef<RouteReplyAdapter>(this);
  route_job_->AttachNetwork(network_.get());
  return route_job_;
}

// False means only that there was no network for a job. Once the route is stored the answer is
// true, even if the first send fails, because the pending mark lets a later tick send it.
bool CZUNRoomLogic::SetServerAudioRoute(const AudioRouteRequest& request,
                                        Cs0x187_0x188::IZUNChangeAudioBlackListCallback* callback) {
  AVScopePtr<Cs0x187_0x188::CCsCmdJob> job = RouteJob();
  if (!job) return false;
  AudioRouteRecord route;
  route.uint64_src_account = request.src_account;
  FillRouteSide(request.recv_type, request.recv_accounts, &route.uint32_opr_all, &route.cover_flag,
                &route.recv_list, "recv_list");
  FillRouteSide(request.send_type, request.send_accounts, &route.uint32_send_all_flag,
                &route.uint32_send_flag, &route.send_list, "send_list");
  ROOM_LOG(kLogLevelError, "SetServerAudioRoute",
           "SetServerAudioRouteInner uint64_src_account %d  cover_flag :%d  uint32_opr_all:%d "
           "recv_list size %d",
           static_cast<int>(route.uint64_src_account), route.cover_flag, route.uint32_opr_all,
           static_cast<int>(route.recv_list.size()));
  ROOM_LOG(kLogLevelError, "SetServerAudioRoute",
           "SetServerAudioRouteInner uint32_send_flag :%d  uint32_send_all_flag:%d recv_list "
           "size %d",
           route.uint32_send_flag, route.uint32_send_all_flag,
           static_cast<int>(route.send_list.size()));
  route.pending = true;
  route.in_flight = true;
  {
    ScopedLock hold(state_lock_);
    // Stored before the send, as the reply may arrive on another thread before Send returns and
    // needs the caller's callback. A newer route replaces the older one together with its
    // callback.
    route_ = route;
    route_caller_ = AVScopePtr<Cs0x187_0x188::IZUNChangeAudioBlackListCallback>::Retain(callback);
  }
  // What does not go out now goes with the next 500 ms tick.
  if (job->Send(route, route_reply_.get())) {
    ScopedLock hold(state_lock_);
    route_.pending = false;
  }
  return true;
}

// Works on a copy so that the send runs without the lock. If it fails, the marks stay and the next
// call tries again; a route marked for re-sending goes out on each call until an OK reply.
void CZUNRoomLogic::SendPendingRoute() {
  AudioRouteRecord route;
  {
    ScopedLock hold(state_lock_);
    if (!route_.pending && !route_.resend) return;
    route = route_;
  }
  AVScopePtr<Cs0x187_0x188::CCsCmdJob> job = RouteJob();
  if (!job || !job->Send(route, route_reply_.get())) return;
  ScopedLock hold(state_lock_);
  // A re-send mark is cleared by the reply.
  route_.pending = false;
}

void CZUNRoomLogic::OnRouteReply(int32_t result, const AudioRouteRecord* route,
                                 tagCsCmdDataReply* reply) {
  AVScopePtr<Cs0x187_0x188::IZUNChangeAudioBlackListCallback> caller;
  {
    ScopedLock hold(state_lock_);
    // The reply to a route carried over by a redirect, for which no one is waiting. It only clears
    // the re-send mark, and a failure leaves the mark for another try.
    if (route_.resend && !route_.answer_owed) {
      if (result == kCsCmdResultOk) route_.resend = false;
      return;
    }
    caller = route_caller_;
    route_.in_flight = false;
    // Cleared with the first answer. If that was a failure of a carried-over route, the re-send
    // mark stays, and the replies to further tries take the quiet branch above.
    route_.answer_owed = false;
    if (result == kCsCmdResultOk) route_.resend = false;
  }
  if (caller) caller->OnRouteResult(result, route, reply);
}

// The marks are copied along with the route, since SetAudioRouteRecord reads from them whether an
// answer was still open in the old room.
AudioRouteRecord CZUNRoomLogic::GetAudioRouteRecord() const {
  ScopedLock hold(state_lock_);
  return route_;
}

void CZUNRoomLogic::SetAudioRouteRecord(const AudioRouteRecord& record) {
  ScopedLock hold(state_lock_);
  route_ = record;
  route_.pending = false;
  route_.resend = true;
  // Reads the argument and not route_, whose pending mark has just been cleared. A record that was
  // in flight or not yet sent gives true.
  route_.answer_owed = record.in_flight || record.pending;
}

// False without a network or a command, and then no codec is made. Otherwise each command gets a
// codec of its own, whose ownership passes to the network.
bool CZUNRoomLogic::SendCsCmd(tagCsCmdDataSend* send, IZUNCsCmdCallback* callback) {
  AVScopePtr<IZUNCsProcessor> network = this->network();
  return network && send &&
         network->SendCsCmd(send, std::make_unique<Cs0xXX_0xXX::CCmdCodec>(), /*post=*/true,
                            callback);
}

bool CZUNRoomLogic::SendUDTCsCmd(tagCsCmdDataSend* send, IZUNCsCmdCallback* callback) {
  AVScopePtr<IZUNCsProcessor> network = this->network();
  return network && send &&
         network->SendUDTCsCmd(send, std::make_unique<Cs0xXX_0xXX::CCmdCodec>(), /*post=*/true,
                               callback);
}

bool CZUNRoomLogic::CancelCsCmd(IZUNCsCmdCallback* callback) {
  AVScopePtr<IZUNCsProcessor> network = this->network();
  return network && network->CancelCsCmd(callback);
}
