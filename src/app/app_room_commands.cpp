// The room object's stream switches, stream profile, range audio, server audio route and
// blacklist: stored first, applied to the session when there is one.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app_log.h"
#include "app/app_room.h"
#include "app/app_room_adapters.h"
#include "platform/os/clock.h"
#include "services/logs/log_reporter.h"
#include "services/settings/region_hosts.h"
#include "session/core/session.h"

namespace nsvyra::av {
namespace {

// Server audio route lists: slots of 21 bytes, each one user number as decimal text.
constexpr size_t kRouteSlotBytes = 21;
constexpr int32_t kRouteMaxEntries = 10;
constexpr size_t kRouteTextMaxChars = 99;
// The log reporter's reasons for an immediate report.
constexpr uint32_t kLogReportSendOn = 2;
constexpr uint32_t kLogReportRecvOn = 3;

void ReportSwitchedOn(uint32_t reason) {
  const uint64_t now = static_cast<uint64_t>(SystemClock().WallMs());
  const std::string region = GetCurrentRegion();
  if (region == "AWS" || region == "AWS_TEST") {
    LogReporterForS3::GetInstance()->LogReportInitiative(reason, now);
  } else {
    LogReporter::GetInstance()->LogReportInitiative(reason, now);
  }
}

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
    std::snprintf(slot, kRouteSlotBytes, "%" PRIu64, list[static_cast<size_t>(i)].account);
  }
  if (count) *count = n;
}

}  // namespace

void AppRoom::EnableSend(bool on) {
  SetSendEnabled(on);
  if (on) ReportSwitchedOn(kLogReportSendOn);
  AsyncEnableSend();
}

void AppRoom::EnableRecv(bool on) {
  SetRecvEnabled(on);
  if (on) ReportSwitchedOn(kLogReportRecvOn);
  AsyncEnableRecv();
}

void AppRoom::ApplyAbility() {
  AVScopePtr<CZUNSession> session = Session();
  if (!session) return;
  AVScopePtr<CZUNRoomLogic> logic;
  if (session->GetRoomLogic(&logic) && logic) {
    AVScopePtr<tagZUNAbilityOption> ability = MakeAbilityOption();
    if (logic->ChangeAVAbility(ability.get(), CZUNRoomLogic::kSessionRoomType, nullptr)) {
      session->SetRoomType(static_cast<int32_t>(GetStreamProfile()));
    }
  }
}

void AppRoom::AsyncEnableSend() {
  RunOnTaskThread("AsyncEnableSend", [this] {
    PrepareEncParam();
    AVScopePtr<CZUNSession> session = Session();
    if (!session) return;
    AVScopePtr<CZUNRoomLogic> logic;
    if (session->GetRoomLogic(&logic) && logic) {
      AVScopePtr<tagZUNAbilityOption> ability = MakeAbilityOption();
      logic->ChangeAVAbility(ability.get(), CZUNRoomLogic::kSessionRoomType, nullptr);
    }
    AVScopePtr<CZUNAudioLogic> audio;
    if (session->QueryAudioLogic(&audio) && audio) audio->EnableSend(IsSendEnabled());
  });
}

void AppRoom::AsyncEnableRecv() {
  RunOnTaskThread("AsyncEnableRecv", [this] {
    AVScopePtr<CZUNSession> session = Session();
    if (!session) return;
    AVScopePtr<CZUNAudioLogic> audio;
    if (session->QueryAudioLogic(&audio) && audio) audio->EnableRecv(IsRecvEnabled());
  });
}

void AppRoom::AsyncSetAudioStreamProfile(uint32_t profile) {
  RunOnTaskThread("AsyncSetAudioStreamProfile", [this, profile] {
    stream_profile_.store(profile, std::memory_order_release);
    PrepareEncParam();
    ApplyAbility();
  });
}

void AppRoom::AsyncSetRangeAudioTeamID(uint32_t team_id) {
  RunOnTaskThread("AsyncSetRangeAudioTeamID", [this, team_id] {
    pending_team_id_ = team_id;
    if (GetRoomState() != kRoomStateEntered) {
      // Sent once the room is entered, when it differs from the team id of the enter.
      team_id_pending_ = true;
      return;
    }
    team_id_pending_ = false;
    SendTeamId();
  });
}

void AppRoom::SendTeamId() {
  AVScopePtr<CZUNSession> session = Session();
  AVScopePtr<CZUNRoomLogic> logic;
  if (!session || !session->GetRoomLogic(&logic) || !logic) return;
  if (!logic->ChangeTeamID(static_cast<int32_t>(pending_team_id_), team_id_callback_.get())) {
    VZ_ENTRY_LOG(kLogError, "teamID[%u]", pending_team_id_);
  }
}

AVScopePtr<CZUNRoomLogic> AppRoom::RoomLogic() const {
  AVScopePtr<CZUNSession> session = Session();
  AVScopePtr<CZUNRoomLogic> logic;
  if (session) session->GetRoomLogic(&logic);
  return logic;
}

void AppRoom::AsyncSetRangeAudioTeamMode(uint32_t mode) {
  RunOnTaskThread("AsyncSetRangeAudioTeamMode", [this, mode] {
    team_mode_ = mode;
    if (AVScopePtr<CZUNRoomLogic> logic = RoomLogic()) logic->ChangeGameAudioMode(mode);
  });
}

void AppRoom::AsyncSetRangeAudioRecvRange(uint32_t range) {
  RunOnTaskThread("AsyncSetRangeAudioRecvRange", [this, range] {
    recv_range_ = range;
    if (AVScopePtr<CZUNRoomLogic> logic = RoomLogic()) logic->SetRecvRange(range);
  });
}

void AppRoom::AsyncSetSelfPosition(int32_t x, int32_t y, int32_t z) {
  RunOnTaskThread("AsyncSetSelfPosition", [this, x, y, z] {
    self_position_ = {x, y, z};
    if (AVScopePtr<CZUNRoomLogic> logic = RoomLogic()) logic->SetSelfPosition({x, y, z}, kUnitAxes);
  });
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
                    SendPendingRoute();
                  });
}

void AppRoom::SendPendingRoute() {
  if (!requested_route_.pending) return;
  AVScopePtr<CZUNRoomLogic> logic = RoomLogic();
  if (!logic) return;
  requested_route_.own_user = room_info_->GetShortId();
  CZUNRoomLogic::AudioRouteRequest request;
  request.send_type = requested_route_.send_type;
  request.send_accounts = requested_route_.send_list;
  request.recv_type = requested_route_.recv_type;
  request.recv_accounts = requested_route_.recv_list;
  request.src_account = requested_route_.own_user;
  logic->SetServerAudioRoute(request, route_callback_.get());
  requested_route_.pending = false;
}

void AppRoom::RouteRequest_OnCallback(int32_t result, const AudioRouteRecord* route, bool has_reply,
                                      int32_t reply_code) {
  uint32_t code = 0;
  std::string text;
  if (result == kCsCmdResultOk && has_reply && reply_code == 0) {
    VZ_APP_LOG(kLogInfo, "OnCallback Audio Route request succeed");
    // Without the answered route in hand, the route the room logic sent is the one confirmed.
    AudioRouteRecord answered;
    if (route != nullptr) {
      answered = *route;
    } else if (AVScopePtr<CZUNRoomLogic> logic = RoomLogic()) {
      answered = logic->GetAudioRouteRecord();
    }
    ScopedLock hold(route_lock_);
    confirmed_route_ = answered;
  } else {
    VZ_APP_LOG(kLogError, "OnCallback Audio Route request failed");
    if (result == kCsCmdResultBadReply) {
      VZ_APP_LOG(kLogError, "OnCallback Audio Route request erver's response is empty");
      code = kErrAudioRouteRejected;
      text = "Server's response is empty";
    } else if (result == kCsCmdResultNoReply) {
      VZ_APP_LOG(kLogError, "OnCallback Audio Route request timeout");
      code = kErrTimeout;
      text = "Audio Route request timeout,the Server audio route state is unknown";
    } else if (result == kCsCmdResultOk && has_reply) {
      VZ_APP_LOG(kLogError, "OnCallback Audio Route request eResult is OK but nRetCode is %d",
                 reply_code);
      char message[kRouteTextMaxChars + 1];
      std::snprintf(message, sizeof message, "Server's response error code is %d", reply_code);
      code = kErrAudioRouteRejected;
      text = message;
    } else {
      code = kErrAudioRouteUnknown;
    }
  }
  queue_.PushMessage(kHostMessageAudioRoute, code, text.c_str());
}

void AppRoom::AddAudioBlackList(std::string open_id) {
  RunOnTaskThread("AddAudioBlackList", [this, open_id = std::move(open_id)] {
    AVScopePtr<CZUNSession> session = Session();
    AVScopePtr<CZUNAudioLogic> audio;
    if (session && session->GetAudioLogic(&audio) && audio) {
      audio->AddBlackList(std::strtoull(open_id.c_str(), nullptr, 10));
    }
  });
}

void AppRoom::RemoveAudioBlackList(std::string open_id) {
  RunOnTaskThread("RemoveAudioBlackList", [this, open_id = std::move(open_id)] {
    AVScopePtr<CZUNSession> session = Session();
    AVScopePtr<CZUNAudioLogic> audio;
    if (session && session->GetAudioLogic(&audio) && audio) {
      audio->RemoveBlackList(std::strtoull(open_id.c_str(), nullptr, 10));
    }
  });
}

void AppRoom::GetServerAudioRoute(int32_t* send_type, char* send_list, int32_t* send_count,
                                  int32_t* recv_type, char* recv_list, int32_t* recv_count) {
  ScopedLock hold(route_lock_);
  FillRouteSide(confirmed_route_.cover_flag, confirmed_route_.uint32_opr_all,
                confirmed_route_.recv_list, recv_type, recv_list, recv_count);
  FillRouteSide(confirmed_route_.uint32_send_flag, confirmed_route_.uint32_send_all_flag,
                confirmed_route_.send_list, send_type, send_list, send_count);
}

}  // namespace nsvyra::av
