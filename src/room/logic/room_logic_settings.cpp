// The range-audio settings and room setting commands of the room logic.
#include "room/logic/room_logic.h"
#include "room/room_log.h"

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
  team_id_ = team;
  AVScopePtr<CSettingJob> job = SettingJob(CSettingJob::kTeamId);
  if (!job) {
    ROOM_LOG(kLogLevelError, "ChangeTeamID", "ChangeTeamID failed");
    return false;
  }
  AVScopePtr<tagSettingSend> send = job->NewSend();
  send->first = static_cast<uint32_t>(team);
  return job->Send(send, callback);
}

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

bool CZUNRoomLogic::SendGameReport(int32_t x, int32_t y, int32_t z, uint32_t range,
                                   IZUNSettingCallback* callback) {
  if (team_id_ == 0) return true;
  AVScopePtr<CSettingJob> job = SettingJob(CSettingJob::kGameReport);
  if (!job) return false;
  AVScopePtr<tagSettingSend> send = job->NewSend();
  // The server takes the origin and a range of 0 for no position: they go out moved by one.
  send->x = x;
  send->y = (x == 0 && y == 0 && z == 0) ? 1 : y;
  send->z = z;
  send->first = range == 0 ? 1 : range;
  return job->Send(send, callback);
}

void CZUNRoomLogic::SetRecvRange(uint32_t range) {
  if (recv_range_.exchange(range) != range) position_pending_ = true;
}

void CZUNRoomLogic::SetSelfPosition(int32_t x, int32_t y, int32_t z) {
  const bool at_origin = self_x_ == 0 && self_y_ == 0 && self_z_ == 0;
  if (at_origin || self_x_ != x || self_y_ != y || self_z_ != z) {
    self_x_ = x;
    self_y_ = y;
    self_z_ = z;
    position_pending_ = true;
  }
}

void CZUNRoomLogic::GetSelfPosition(int32_t* x, int32_t* y, int32_t* z) const {
  if (x) *x = self_x_;
  if (y) *y = self_y_;
  if (z) *z = self_z_;
}

uint64_t CZUNRoomLogic::GetRoomIdentity() {
  if (room_identity_ == 0) {
    room_identity_ = (uint64_t{room_->identity.load()} << 32) | room_->room_id.load();
  }
  return room_identity_;
}

bool CZUNRoomLogic::ChangeAVAbility(tagZUNAbilityOption* ability,
                                    Cs0x1B9_0x1BA::IZUNChangeAVAbilityCallback* callback) {
  if (AVScopePtr<IZUNRoomSink> target = sink()) target->OnFillAbility(this, ability);
  AVScopePtr<Cs0x1B9_0x1BA::CCsCmdJob> job;
  {
    ScopedLock hold(state_lock_);
    if (!network_) return false;
    if (!ability_job_) ability_job_ = MakeRef<Cs0x1B9_0x1BA::CCsCmdJob>();
    ability_job_->AttachNetwork(network_.get());
    job = ability_job_;
  }
  return job->ChangeAVAbility(ability, callback);
}

bool CZUNRoomLogic::SendResendRequest(uint64_t uin, uint8_t stream_type,
                                      std::span<const uint32_t> sequences) {
  std::vector<ResendReqEntry> entries;
  for (size_t i = 0; i < sequences.size() && i < kMaxResendEntries; ++i) {
    entries.push_back({uin, stream_type, sequences[i], 0});
  }
  if (AVScopePtr<IZUNCsProcessor> network = this->network()) network->SendResendRequest(entries);
  return true;
}
