#include "app/app_room.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/app_log.h"
#include "app/encoder_params.h"
#include "platform/sysinfo/version.h"
#include "session/core/session.h"

namespace nsvyra::av {
namespace {

// Server audio route lists: slots of 21 bytes, each one user number as decimal text.
constexpr size_t kRouteSlotBytes = 21;
constexpr int32_t kRouteMaxEntries = 10;

// Writes one side of a confirmed route into the caller's outputs.
void FillRouteSide(uint32_t flag, uint32_t all_flag, const std::vector<AudioRouteEntry>& list,
                   int32_t* type, char* slots, int32_t* count) {
  if (all_flag != 0) {
    if (type) *type = static_cast<int32_t>(all_flag);
    if (count) *count = 0;
    return;
  }
  if (type) *type = static_cast<int32_t>(flag + 2);
  int32_t n = std::min<int32_t>(static_cast<int32_t>(list.size()), kRouteMaxEntries);
  n = std::min(n, count ? std::max(*count, 0) : 0);
  if (slots == nullptr) n = 0;
  for (int32_t i = 0; i < n; ++i) {
    char* slot = slots + static_cast<size_t>(i) * kRouteSlotBytes;
    std::memset(slot, 0, kRouteSlotBytes);
    std::snprintf(slot, kRouteSlotBytes, "%llu",
                  static_cast<unsigned long long>(list[static_cast<size_t>(i)].account));
  }
  if (count) *count = n;
}

}  // namespace

AppRoom* AppRoom::GetInstance() {
  // Made once and never freed: its creation reference is kept for the life of the process.
  static AppRoom* const instance = MakeRef<AppRoom>().Detach();
  return instance;
}

AppRoom::AppRoom(AppRoomSettings settings)
    : settings_(std::move(settings)),
      queue_(*settings_.queue),
      room_info_(MakeRef<AVRoomMultiInfoImpl>()) {
  room_info_->SetRoomInfo(0, "", "", "", 0);
  log_config_.Load(settings_.config_folder);
  if (log_config_.HasLevel()) {
    const auto level = static_cast<uint32_t>(log_config_.GetLevel());
    LogWriter::GetInstance()->SetLogLevel(level, level);
  }
}

AppRoom::~AppRoom() = default;

void AppRoom::AsyncEnterRoom(std::string app_id, std::string auth_key, std::string open_id,
                             std::string room_id, uint32_t team_id) {
  RunOnTaskThread("AsyncEnterRoom",
                  [this, app_id = std::move(app_id), auth_key = std::move(auth_key),
                   open_id = std::move(open_id), room_id = std::move(room_id), team_id] {
                    (void)auth_key;
                    VZ_APP_LOG(kLogInfo, "****EnterRoom appid=%s, openid=%s, roomID=%s, teamID=%u",
                               app_id.c_str(), open_id.c_str(), room_id.c_str(), team_id);
                  });
}

void AppRoom::AsyncExitRoom() {
  RunOnTaskThread("AsyncExitRoom", [this] {
    if (GetRoomState() == kRoomStateExited) {
      VZ_APP_LOG(kLogInfo, "[%s] ****ExitRoom roomState_ = %u", room_info_->GetRoomId().c_str(),
                 GetRoomState());
    }
  });
}

void AppRoom::EnableSend(bool on) {
  SetSendEnabled(on);
  AsyncEnableSend();
}

void AppRoom::EnableRecv(bool on) {
  SetRecvEnabled(on);
  AsyncEnableRecv();
}

void AppRoom::AsyncEnableSend() {
  RunOnTaskThread("AsyncEnableSend", [] {});
}

void AppRoom::AsyncEnableRecv() {
  RunOnTaskThread("AsyncEnableRecv", [] {});
}

void AppRoom::AsyncSetAudioStreamProfile(uint32_t profile) {
  RunOnTaskThread("AsyncSetAudioStreamProfile",
                  [this, profile] { stream_profile_.store(profile, std::memory_order_release); });
}

void AppRoom::AsyncSetRangeAudioTeamID(uint32_t team_id) {
  RunOnTaskThread("AsyncSetRangeAudioTeamID", [this, team_id] { pending_team_id_ = team_id; });
}

void AppRoom::AsyncSetRangeAudioTeamMode(uint32_t mode) {
  RunOnTaskThread("AsyncSetRangeAudioTeamMode", [this, mode] { team_mode_ = mode; });
}

void AppRoom::AsyncSetRangeAudioRecvRange(uint32_t range) {
  RunOnTaskThread("AsyncSetRangeAudioRecvRange", [this, range] { recv_range_ = range; });
}

void AppRoom::AsyncSetSelfPosition(int32_t x, int32_t y, int32_t z) {
  RunOnTaskThread("AsyncSetSelfPosition", [this, x, y, z] { self_position_ = {x, y, z}; });
}

void AppRoom::AsyncSetServerAudioRoute(uint32_t send_type, std::vector<std::string> send_list,
                                       uint32_t recv_type, std::vector<std::string> recv_list) {
  RunOnTaskThread("AsyncSetServerAudioRoute",
                  [this, send_type, send_list = std::move(send_list), recv_type,
                   recv_list = std::move(recv_list)]() mutable {
                    requested_route_.send_type = send_type;
                    requested_route_.recv_type = recv_type;
                    requested_route_.send_list = std::move(send_list);
                    requested_route_.recv_list = std::move(recv_list);
                    requested_route_.pending = true;
                  });
}

void AppRoom::AddAudioBlackList(std::string open_id) {
  RunOnTaskThread("AddAudioBlackList", [open_id = std::move(open_id)] {});
}

void AppRoom::RemoveAudioBlackList(std::string open_id) {
  RunOnTaskThread("RemoveAudioBlackList", [open_id = std::move(open_id)] {});
}

void AppRoom::GetServerAudioRoute(int32_t* send_type, char* send_list, int32_t* send_count,
                                  int32_t* recv_type, char* recv_list, int32_t* recv_count) {
  ScopedLock hold(route_lock_);
  FillRouteSide(confirmed_route_.cover_flag, confirmed_route_.uint32_opr_all,
                confirmed_route_.recv_list, recv_type, recv_list, recv_count);
  FillRouteSide(confirmed_route_.uint32_send_flag, confirmed_route_.uint32_send_all_flag,
                confirmed_route_.send_list, send_type, send_list, send_count);
}

void AppRoom::SetLogLevel(int32_t file_level, int32_t console_level) {
  if (log_config_.HasLevel()) return;
  LogWriter::GetInstance()->SetLogLevel(static_cast<uint32_t>(file_level),
                                        static_cast<uint32_t>(console_level));
}

void AppRoom::SetLogPath(const char* folder) {
  LogWriter::GetInstance()->SetLogDir(folder == nullptr ? std::string() : std::string(folder));
}

void AppRoom::PrintSDKInfo() {
  VZ_ENTRY_LOG(kLogError, "SDKVersion[%s(%u)]", GetSDKVersionString(), GetSDKVersionPacked());
  VZ_ENTRY_LOG(kLogError, "Platform[%s]", kPlatformName);
}

std::string AppRoom::GetQualityTips() {
  char line[512];
  std::string tips;
  std::snprintf(line, sizeof line, "Stream:[SendEnable=%d,RecvEnable=%d]\n", IsSendEnabled(),
                IsRecvEnabled());
  tips += line;
  std::string open_id, room_id;
  {
    ScopedLock hold(text_lock_);
    open_id = shown_open_id_;
    room_id = shown_room_id_;
  }
  std::snprintf(line, sizeof line, "RoomState[%u],hostAppID[%u],openID[%s],RoomID[%s]\n",
                GetRoomState(), shown_app_id_.load(), open_id.c_str(), room_id.c_str());
  tips += line;
  return tips;
}

bool AppRoom::GetRoomRecord(AVRoomEnterInfo* record) { return record != nullptr && false; }

uint32_t AppRoom::CurrentRoleType() const {
  return RoleTypeOf(GetStreamProfile(), IsSendEnabled());
}

AVScopePtr<CZUNSession> AppRoom::SessionForTest() { return session_; }

void AppRoom::EnterRoom_OnSuccess(uint32_t, const std::string&, const std::vector<uint8_t>&,
                                  const std::vector<RoomServerInfo>&) {}
void AppRoom::EnterRoom_OnError(uint32_t, const std::string&) {}
void AppRoom::RoomRequest_OnCallback(int32_t, int32_t, const std::string&, bool, uint32_t,
                                     uint32_t) {}
void AppRoom::RouteRequest_OnCallback(int32_t, const AudioRouteRecord*, bool, int32_t) {}
void AppRoom::RoomLogic_OnUserJoin(const std::vector<uint64_t>&) {}
void AppRoom::RoomLogic_OnUserDelete(const std::vector<uint64_t>&) {}
void AppRoom::RoomLogic_OnServerRefused(uint16_t, int32_t) {}
void AppRoom::RoomLogic_OnServerKickOut(uint8_t) {}
void AppRoom::RoomLogic_OnConnectBreakup() {}
void AppRoom::RoomLogic_OnRoomTypeChanged(uint32_t, uint32_t) {}
void AppRoom::QueryCpuUsage(uint32_t* time_ms, uint16_t* process_cpu, uint16_t* system_cpu) {
  if (time_ms) *time_ms = 0;
  if (process_cpu) *process_cpu = 0;
  if (system_cpu) *system_cpu = 0;
}

}  // namespace nsvyra::av
