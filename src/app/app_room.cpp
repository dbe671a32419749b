#include "app/app_room.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/account_config.h"
#include "app/app_device.h"
#include "app/app_log.h"
#include "app/app_room_adapters.h"
#include "app/enter_room_job.h"
#include "app/node_points.h"
#include "platform/sysinfo/cpu_usage.h"
#include "platform/sysinfo/version.h"
#include "room/commands/cs_cmd_result.h"
#include "room/wire/sdk_env.h"
#include "services/logs/log_reporter.h"
#include "services/reports/node_info_records.h"
#include "services/settings/region_hosts.h"
#include "session/core/session.h"

namespace nsvyra::av {
namespace {

constexpr const char* kAppServerError = "App server response error";
constexpr const char* kIntServerError = "Int server response error";
constexpr const char* kConnectionLostText = "Lose connection with VYRA server!";
// The room server's return code of a full room.
constexpr int32_t kRoomFullReturnCode = -21;
// The session's close reasons.
constexpr uint32_t kCloseNormal = 0;
constexpr uint32_t kCloseTimedOutOrRemoved = 2;
constexpr uint32_t kCloseRefused = 3;
// The room logic's member fetch after entering, and the audio logic's silence watch.
constexpr uint32_t kFetchIntervalMs = 20000;
constexpr uint32_t kFetchFailureLimit = 3;
constexpr uint32_t kCheckIntervalMs = 400;
constexpr uint32_t kCheckSilenceLimit = 3;
// The ability option's presence bit that marks a client of this kind.
constexpr uint32_t kAbilityClientBit = 0x1000;

uint32_t SecondsSince1970() { return static_cast<uint32_t>(std::time(nullptr)); }

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// The host code of an application server's error result.
uint32_t AppServerErrorCode(uint32_t result) {
  switch (result) {
    case 27:
    case 28:
    case 33:
    case 34:
    case 79:
    case 80:
      return kErrAppServerAuth;
    case 88:
      return kErrAppServerSign;
    case 89:
      return kErrAppServerExpired;
    case 90:
      return kErrAppServerLimit;
    default:
      return kErrNoServer;
  }
}

std::vector<RoomServerEntry> ToEntries(const std::vector<RoomServerInfo>& servers, bool udp_only) {
  std::vector<RoomServerEntry> out;
  for (const RoomServerInfo& s : servers) {
    if (udp_only && s.is_tcp != 0) continue;
    // The oc mark is not passed on.
    out.push_back({s.ipv4_network_order, s.port, s.is_tcp, 0});
  }
  return out;
}

// The log reporter of the current region learns the account of the room being entered.
void StartLogReporter(const std::string& app_id, const std::string& open_id) {
  const std::string region = GetCurrentRegion();
  if (region == "AWS" || region == "AWS_TEST") {
    LogReporterForS3::GetInstance()->LogReportInit(app_id, open_id, GetSDKVersionString());
  } else {
    LogReporter::GetInstance()->LogReportInit(app_id, open_id, GetSDKVersionString());
  }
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
      account_(settings_.account ? *settings_.account : *AppAccount::GetInstance()),
      room_info_(MakeRef<AVRoomMultiInfoImpl>()) {
  enter_callback_ = MakeRef<CEnterRoomCallback>(this);
  session_sink_ = MakeRef<CZUNSessionSinkAdapter>(this);
  room_request_callback_ = MakeRef<CZUNRoomRequestCallback>(this);
  route_callback_ = MakeRef<CZUNChangeAudioBlackListCallback>(this);
  team_id_callback_ = MakeRef<AVContextChangeTeamID>();
  room_info_->SetRoomInfo(0, "", "", "", 0);
  log_config_.Load(settings_.config_folder);
  if (log_config_.HasLevel()) {
    const auto level = static_cast<uint32_t>(log_config_.GetLevel());
    LogWriter::GetInstance()->SetLogLevel(level, level);
  }
}

AppRoom::~AppRoom() = default;

AVScopePtr<CZUNSession> AppRoom::Session() const { return session_; }
AVScopePtr<CZUNSession> AppRoom::SessionForTest() { return session_; }

void AppRoom::ChangeRoomState(uint32_t state) {
  if (room_state_.load(std::memory_order_acquire) == state) return;
  room_state_.store(state, std::memory_order_release);
  queue_.PushRoomStateMessage(state, room_info_->GetAppId(), room_info_->GetOpenId().c_str(),
                              room_info_->GetRoomId().c_str());
}

void AppRoom::AsyncEnterRoom(std::string app_id, std::string auth_key, std::string open_id,
                             std::string room_id, uint32_t team_id) {
  RunOnTaskThread(
      "AsyncEnterRoom", [this, app_id = std::move(app_id), auth_key = std::move(auth_key),
                         open_id = std::move(open_id), room_id = std::move(room_id), team_id] {
        const auto app_number = static_cast<uint32_t>(std::strtoul(app_id.c_str(), nullptr, 10));
        const bool other_room =
            app_number != room_info_->GetAppId() || open_id != room_info_->GetOpenId() ||
            room_id != room_info_->GetRoomId() || team_id != room_info_->GetTeamId();
        if (other_room && GetRoomState() != kRoomStateExited) {
          VZ_APP_LOG(kLogInfo, "****EnterRoom->ExitRoom roomState_[%u] roomID[%s] ", GetRoomState(),
                     room_info_->GetRoomId().c_str());
          AsyncExitRoom();
        }
        room_info_->SetRoomInfo(app_number, open_id.c_str(), auth_key.c_str(), room_id.c_str(),
                                team_id);
        {
          ScopedLock hold(text_lock_);
          shown_open_id_ = open_id;
          shown_room_id_ = room_id;
        }
        shown_app_id_.store(app_number, std::memory_order_release);
        VZ_APP_LOG(kLogInfo, "****EnterRoom appid=%u, openid=%s, roomID=%s, teamID=%u", app_number,
                   open_id.c_str(), room_id.c_str(), team_id);
        StartLogReporter(app_id, open_id);
        AppDevice::GetInstance()->RegisterAudioDataCallbacks();
        PrintSDKInfo();
        VZ_APP_LOG(kLogInfo, "****EnterRoom roomID[%s]", room_id.c_str());
        if (GetRoomState() != kRoomStateExited) {
          VZ_APP_LOG(kLogInfo, "****EnterRoom Already Entered/ing roomState[%u] roomID[%s]",
                     GetRoomState(), room_id.c_str());
          return;
        }
        StartVisitReports();
        account_.SetAccount(app_number, open_id);
        ReportBasicInfo();
        ZUNAPI_SetSDKEnv(app_number, room_info_->GetShortId(), room_info_->GetClientType(),
                         GetSDKVersionPacked());
        ChangeRoomState(kRoomStateEntering);
        FillQualityEnterInfo();
        app_logic_ = MakeRef<AVMultiAppLogicImpl>(RoomTask(), room_info_, queue_,
                                                  settings_.enter_retry_interval_ms);
        if (!app_logic_->EnterRoom(enter_callback_.get())) {
          OnEnterRoomComplete(kErrNoServer, "enter-room request not sent");
        }
      });
}

void AppRoom::EnterRoom_OnSuccess(uint32_t result, const std::string& text,
                                  const std::vector<uint8_t>& room_key,
                                  const std::vector<RoomServerInfo>& servers) {
  VZ_APP_LOG(kLogInfo, "EnterRoom_OnSuccess, errCode = %u", result);
  RecordNode(kPathEnter, 10200, static_cast<int32_t>(result));
  const bool entering = GetRoomState() == kRoomStateEntering;
  if (result == kErrTimeout) {
    VZ_APP_LOG(kLogError, "ERROR. AV_ERR_TIMEOUT. ret_code = %u.", result);
    if (entering) OnEnterRoomComplete(kErrTimeout, "request timeout");
    return;
  }
  if (result != 0) {
    VZ_APP_LOG(kLogError, "ERROR. AV_ERR_SERVER. ret_code = %u. error_info = %s", result,
               text.c_str());
    const std::string message =
        Format("%s errCode=%u, info=%s", kAppServerError, result, text.c_str());
    if (entering) OnEnterRoomComplete(AppServerErrorCode(result), message);
    return;
  }
  if (servers.empty()) {
    VZ_APP_LOG(kLogError, "ERROR. room_server_count=%d", 0);
    if (entering) OnEnterRoomComplete(kErrNoServer, "server address list size = 0");
    return;
  }
  VZ_APP_LOG(kLogInfo, "room_server_count=%u", static_cast<unsigned>(servers.size()));
  for (size_t i = 0; i < servers.size(); ++i) {
    const RoomServerInfo& s = servers[i];
    VZ_APP_LOG(kLogInfo, "room_server_info.i=%u,ipstr=%s,ip=%u,port=%u,isTcp=%u,isOc=%u",
               static_cast<unsigned>(i), DottedAddress(s.ipv4_network_order).c_str(),
               s.ipv4_network_order, s.port, s.is_tcp, s.is_oc);
  }
  room_info_->SetServerList(servers.data(), servers.size());
  room_info_->SetRoomKey(room_key.data(), room_key.size());
  if (!entering) {
    VZ_APP_LOG(kLogInfo, "OnAppEnterRoomComplete Not Enterring, ignored, roomState_ = %u",
               GetRoomState());
    return;
  }
  VZ_APP_LOG(kLogInfo, "OnAppEnterRoomComplete, roomState_ = %u", GetRoomState());
  InitDIZIDCore();
  StartRoomRequest();
}

void AppRoom::EnterRoom_OnError(uint32_t code, const std::string& text) {
  VZ_APP_LOG(kLogError, "EnterRoom_OnError, errCode = %u, errinfo=%s", code, text.c_str());
  RecordNode(kPathEnter, 10200, static_cast<int32_t>(code));
  if (GetRoomState() != kRoomStateEntering) return;
  OnEnterRoomComplete(kErrNoServer,
                      Format("%s errCode=%u, info=%s", kAppServerError, code, text.c_str()));
}

void AppRoom::InitDIZIDCore() {
  VZ_APP_LOG(kLogInfo, "InitDIZIDCore");
  RecordNode(kPathEnter, 10300);
  session_.reset();
  RecordNode(kPathEnter, 10400);
  AVScopePtr<CZUNSession> session;
  if (CZUNSDK::GetInstance().CreateSession(session_sink_.get(), &session)) {
    RecordNode(kPathEnter, 10500);
    session_ = std::move(session);
    RecordNode(kPathEnter, 10600);
    session_->CreateMediaEngine();
    RecordNode(kPathEnter, 10700);
  }
  RecordNode(kPathEnter, 10800);
}

void AppRoom::UninitDIZIDCore() {
  VZ_APP_LOG(kLogInfo, "UninitDIZIDCore");
  RecordNode(kPathExit, 40300);
  RecordNode(kPathExit, 40400);
  AVScopePtr<CZUNSession> session = std::move(session_);
  RecordNode(kPathExit, 40500);
  RecordNode(kPathExit, 40600);
  session.reset();
  RecordNode(kPathExit, 40700);
  RecordNode(kPathExit, 40800);
}

AVScopePtr<tagZUNAbilityOption> AppRoom::MakeAbilityOption() const {
  auto ability = MakeRef<tagZUNAbilityOption>();
  ability->presence_mask |= kAbilityClientBit;
  ability->cPeer = 0;
  ability->strClientVersion = GetSDKVersionString();
  return ability;
}

void AppRoom::StartRoomRequest() {
  PrepareEncParam();
  room_info_->SetEnterTime(SecondsSince1970());
  RecordNode(kPathEnter, 10900);
  AVScopePtr<CZUNSession> session = Session();
  if (!session) {
    OnEnterRoomComplete(kErrEnterRefused, "no session");
    return;
  }
  AVScopePtr<tagZUNAbilityOption> ability = MakeAbilityOption();
  const std::vector<RoomServerEntry> servers = ToEntries(room_info_->GetServerList(), false);
  session->SetRoomType(static_cast<int32_t>(GetStreamProfile()));
  if (!session->Request(0, servers, ability.get(), room_info_->GetRoomKey(),
                        room_request_callback_.get(), GetStreamProfile(), room_info_->GetTeamId(),
                        team_mode_)) {
    VZ_APP_LOG(kLogError, "StartRoomRequest: the session did not start the room request");
    OnEnterRoomComplete(kErrEnterRefused, "room request not started");
  }
}

void AppRoom::RoomRequest_OnCallback(int32_t result, int32_t reply_code,
                                     const std::string& reply_text, bool has_reply,
                                     uint32_t room_id, uint32_t room_type) {
  if (GetRoomState() != kRoomStateEntering) {
    VZ_APP_LOG(kLogInfo, "RoomRequest_OnCallback roomState_ = %u", GetRoomState());
    return;
  }
  uint32_t code = 0;
  std::string message;
  if (result == kCsCmdResultNoReply) {
    room_info_->SetRoomRequestSucceeded(0);
    room_info_->SetRoomRequestResult(static_cast<uint32_t>(RoomRequestResult::kTimedOut));
    VZ_APP_LOG(kLogError, "OnRequestCallback: ERROR! AV_ERR_TIMEOUT.");
    code = kErrTimeout;
    message = "connect to VYRA Int server timeout";
  } else if (result == kCsCmdResultOk && has_reply && reply_code == 0 && room_id != 0) {
    // Entered only with a decoded reply that accepts and a room number from the server.
    room_info_->SetRoomRequestSucceeded(1);
    room_info_->SetRoomRequestResult(static_cast<uint32_t>(RoomRequestResult::kAnswered));
    VZ_APP_LOG(kLogInfo, "OnRequestCallback: OK! relation_id=%s,result=%d,room_id=%u,room_type=%u",
               room_info_->GetRoomIdText().c_str(), result, room_id, room_type);
    AVScopePtr<CZUNSession> session = Session();
    if (!session) return;
    room_info_->SetServerRoomNumber(room_id);
    AVScopePtr<CZUNAudioLogic> audio;
    if (session->GetAudioLogic(&audio) && audio) {
      audio->SetCheckTimer(kCheckIntervalMs, kCheckSilenceLimit);
    }
    AVScopePtr<CZUNRoomLogic> logic;
    if (session->GetRoomLogic(&logic) && logic) {
      logic->SetFetchTimer(kFetchIntervalMs, kFetchFailureLimit);
    }
  } else {
    room_info_->SetRoomRequestSucceeded(0);
    room_info_->SetRoomRequestResult(static_cast<uint32_t>(RoomRequestResult::kRefused));
    VZ_APP_LOG(kLogError,
               "OnRequestCallback: ERROR! relation_id=%s,eResult=%d,nRetCode=%d,strRetMsg=%s",
               room_info_->GetRoomIdText().c_str(), result, reply_code, reply_text.c_str());
    code = has_reply && reply_code == kRoomFullReturnCode ? kErrRoomServerFull : kErrEnterRefused;
    message = Format("%s errCode=%d info=%s", kIntServerError, reply_code,
                     reply_text.empty() ? "unknown error" : reply_text.c_str());
  }
  RecordNode(kPathEnter, 11000, code == kErrTimeout ? static_cast<int32_t>(kErrTimeout) : 0);
  if (code != 0) {
    if (AVScopePtr<CZUNSession> session = Session()) {
      session->Close(code == kErrTimeout ? kCloseTimedOutOrRemoved : kCloseRefused, nullptr);
    }
  }
  if (GetRoomState() == kRoomStateEntering) OnEnterRoomComplete(code, message);
}

void AppRoom::OnEnterRoomComplete(uint32_t code, const std::string& text) {
  RecordEnterCompleteTime(code == 0);
  RecordNode(kPathEnter, 19999, static_cast<int32_t>(code));
  if (code != 0) {
    SendNodeReport();
    SendQualityReport();
    app_logic_.reset();
    UninitDIZIDCore();
    queue_.PushErrorMessage(code, "enter VYRA room failed errCode=%u info=%s", code, text.c_str());
    VZ_APP_LOG(kLogError,
               "****EnterRoom failed. ret_code[%u] roomState[%u] Self shortID[%" PRIu64
               "] info[%s]",
               code, GetRoomState(), room_info_->GetShortId(), text.c_str());
    ChangeRoomState(kRoomStateExited);
    return;
  }
  ChangeRoomState(kRoomStateEntered);
  VZ_APP_LOG(kLogInfo, "****EnterRoom OK. ret_code[%u] roomState[%u] Self shortID[%" PRIu64 "]",
             code, GetRoomState(), room_info_->GetShortId());
  AVScopePtr<CZUNSession> session = Session();
  bool has_audio = false;
  if (session) {
    AVScopePtr<CZUNAudioLogic> audio;
    if (session->GetAudioLogic(&audio) && audio) {
      has_audio = true;
      audio->EnableSend(IsSendEnabled());
      audio->EnableRecv(IsRecvEnabled());
    }
    AVScopePtr<CZUNRoomLogic> logic;
    if (session->GetRoomLogic(&logic) && logic) {
      const uint32_t team_id = room_info_->GetTeamId();
      if (team_id != 0) {
        VZ_APP_LOG(kLogInfo, "****EnterRoom End. teamID[%u] mode[%u] range[%u] position[%d,%d,%d]",
                   team_id, team_mode_, recv_range_, self_position_[0], self_position_[1],
                   self_position_[2]);
        logic->ChangeGameAudioMode(team_mode_);
        logic->SetRecvRange(recv_range_);
        logic->SetSelfPosition({self_position_[0], self_position_[1], self_position_[2]},
                               kUnitAxes);
      }
      SendPendingRoute();
    }
  }
  // A team id set while entering goes to the server now that the room is entered.
  if (team_id_pending_) {
    team_id_pending_ = false;
    if (pending_team_id_ != room_info_->GetTeamId()) SendTeamId();
  }
  VZ_APP_LOG(kLogInfo, "****EnterRoom End. callInit[%d] enableSend[%d] enableRecv[%d]",
             has_audio ? 1 : 0, IsSendEnabled() ? 1 : 0, IsRecvEnabled() ? 1 : 0);
}

void AppRoom::AsyncExitRoom() {
  RunOnTaskThread("AsyncExitRoom", [this] {
    RecordExitAsked();
    VZ_APP_LOG(kLogInfo, "[%s] ****ExitRoom", room_info_->GetRoomId().c_str());
    if (GetRoomState() == kRoomStateExited) {
      VZ_APP_LOG(kLogInfo, "[%s] ****ExitRoom roomState_ = %u", room_info_->GetRoomId().c_str(),
                 GetRoomState());
      return;
    }
    ResetNodePath(kPathExit);
    RecordNode(kPathExit, 40000);
    SetFirstVideoFrameFlag(false);
    ReportRoomInfo();
    ChangeRoomState(kRoomStateExiting);
    app_logic_.reset();
    RequestToExitRoom(0, 0);
    ResetNodePath(kPathAfterExit);
    RecordNode(kPathAfterExit, 50000);
    RecordNode(kPathAfterExit, 59999);
    ResetConfirmedRoute();
  });
}

void AppRoom::RequestToExitRoom(uint32_t reason, int32_t server_code) {
  VZ_APP_LOG(kLogInfo, "RequestToExitRoom. reason = %u, csRetCode = %d.", reason, server_code);
  RecordExitRequestTime();
  RecordNode(kPathExit, 40100);
  room_info_->SetExitKind(reason == kErrServerRefused ? kExitKindRefusedOrRemoved
                                                      : kExitKindNormal);
  room_info_->SetExitTime(SecondsSince1970());
  if (AVScopePtr<CZUNSession> session = Session()) {
    session->Close(reason == kErrServerRefused ? kCloseTimedOutOrRemoved : kCloseNormal, nullptr);
  } else {
    VZ_APP_LOG(kLogInfo, "RequestToExitRoom. session_ = NULL");
  }
  RecordNode(kPathExit, 40200);
  VZ_APP_LOG(kLogInfo, "RequestToExitRoom. reason = %u End", reason);
  // A room left because its connection is lost for good says so; every other reason is the room
  // server's answer.
  OnExitRoomComplete(reason, reason == kErrConnectionLost
                                 ? std::string(kConnectionLostText)
                                 : Format("%s errCode=%d", kIntServerError, server_code));
}

void AppRoom::OnExitRoomComplete(uint32_t code, const std::string& text) {
  if (GetRoomState() == kRoomStateExited) {
    VZ_APP_LOG(kLogInfo, "****ExitRoom Already Exited roomState[%u]", GetRoomState());
    return;
  }
  ResetConfirmedRoute();
  if (code != 0) {
    queue_.PushErrorMessage(code, "exit VYRA room abnormally errCode=%u info=%s", code,
                            text.c_str());
    VZ_APP_LOG(kLogError, "****ExitRoom failed. ret_code[%u] roomState[%u] info[%s]", code,
               GetRoomState(), text.c_str());
  } else {
    VZ_APP_LOG(kLogInfo, "****ExitRoom OK. ret_code[%u] roomState[%u]", code, GetRoomState());
  }
  UninitDIZIDCore();
  ChangeRoomState(kRoomStateExited);
  CompleteQualityStatistics(code);
  SendQualityReport();
  RecordNode(kPathExit, 49999, static_cast<int32_t>(code));
  SendNodeReport();
  room_info_->SetRoomInfo(0, "", "", "", 0);
  VZ_APP_LOG(kLogInfo, "****ExitRoom Complete");
}

void AppRoom::ResetConfirmedRoute() {
  ScopedLock hold(route_lock_);
  confirmed_route_ = AudioRouteRecord{};
  confirmed_route_.cover_flag = 0;
  confirmed_route_.uint32_opr_all = 2;
  confirmed_route_.uint32_send_flag = 0;
  confirmed_route_.uint32_send_all_flag = 2;
}

void AppRoom::RoomLogic_OnUserJoin(const std::vector<uint64_t>& members) {
  for (uint64_t m : members) {
    VZ_APP_LOG(kLogInfo, "OnUserJoin, ID[%" PRIu64 "]", m);
    queue_.PushMessage(kHostMessageMemberJoined, 0, Format("%" PRIu64, m).c_str());
  }
}

void AppRoom::RoomLogic_OnUserDelete(const std::vector<uint64_t>& members) {
  for (uint64_t m : members) {
    VZ_APP_LOG(kLogInfo, "OnUserDelete, ID[%" PRIu64 "]", m);
    queue_.PushMessage(kHostMessageMemberLeft, 0, Format("%" PRIu64, m).c_str());
  }
}

void AppRoom::ExitAfterServerRemoval(int32_t code) { ExitAbnormally(kErrServerRefused, code); }

void AppRoom::ExitAbnormally(uint32_t reason, int32_t server_code) {
  ResetNodePath(kPathExit);
  RecordNode(kPathExit, 40000);
  ReportRoomInfo();
  ChangeRoomState(kRoomStateExiting);
  app_logic_.reset();
  RequestToExitRoom(reason, server_code);
}

void AppRoom::RoomLogic_OnServerRefused(uint16_t sub_command, int32_t code) {
  VZ_APP_LOG(kLogError, "ERROR.RoomLogic_OnServerRefused SubCmd = %u retCode = %d", sub_command,
             code);
  ExitAfterServerRemoval(code);
}

void AppRoom::RoomLogic_OnServerKickOut(uint8_t reason) {
  VZ_APP_LOG(kLogError, "ERROR.RoomLogic_OnServerKickOut %u", reason);
  ExitAfterServerRemoval(reason);
}

void AppRoom::RoomLogic_OnConnectBreakup() {
  queue_.PushErrorMessage(kErrConnectionLost, "%s", kConnectionLostText);
  ReEnterAfterBreak();
}

void AppRoom::ReEnterAfterBreak() {
  AVScopePtr<CZUNSession> session = Session();
  if (!session) return;
  const std::vector<RoomServerEntry> servers = ToEntries(room_info_->GetServerList(), true);
  AVScopePtr<tagZUNAbilityOption> ability = MakeAbilityOption();
  // The proxy carries out the redirect and reports how it ended.
  if (!session->RoomRedirect(room_info_->GetServerRoomNumber(), servers, ability.get(),
                             room_info_->GetRoomKey())) {
    VZ_APP_LOG(kLogError, "ReEnterAfterBreak: the redirect cannot start (%u servers)",
               static_cast<unsigned>(servers.size()));
    ExitIfConnectionGone();
  }
}

void AppRoom::RoomLogic_OnIpRedirectStatus(uint32_t error_code) {
  if (error_code == 0) return;
  VZ_APP_LOG(kLogError, "RoomLogic_OnIpRedirectStatus: the redirect failed, code %u", error_code);
  ExitIfConnectionGone();
}

// Over UDP the old room stays entered while a redirect fails: its silence watch reports the
// next break 15 s later and the room is tried again. A room whose connection has ended (a TCP
// channel closed) has nothing left that would try again, and the host would sit in a room
// without voice: it leaves the room with the lost connection as its reason.
void AppRoom::ExitIfConnectionGone() {
  if (GetRoomState() != kRoomStateEntered) return;
  AVScopePtr<CZUNSession> session = Session();
  AVScopePtr<CZUNRoomLogic> logic;
  if (session && session->GetRoomLogic(&logic) && logic &&
      logic->GetRoomState() == kRoomStateInRoom) {
    return;
  }
  VZ_APP_LOG(kLogError, "****Connection lost for good, the room is left");
  ExitAbnormally(kErrConnectionLost, 0);
}

void AppRoom::RoomLogic_OnRoomTypeChanged(uint32_t, uint32_t new_type) {
  stream_profile_.store(new_type, std::memory_order_release);
  PrepareEncParam();
  AVScopePtr<CZUNSession> session = Session();
  if (!session) return;
  AVScopePtr<CZUNRoomLogic> logic;
  if (!session->GetRoomLogic(&logic) || !logic) return;
  AVScopePtr<tagZUNAbilityOption> ability = MakeAbilityOption();
  if (logic->ChangeAVAbility(ability.get(), new_type, nullptr)) {
    session->SetRoomType(static_cast<int32_t>(new_type));
  }
}

void AppRoom::QueryCpuUsage(uint32_t* time_ms, uint16_t* process_cpu, uint16_t* system_cpu) {
  constexpr uint16_t kFull = 10000;
  uint16_t process = 0;
  uint16_t system = 0;
  CpuUsage::GetInstance().GetProcessUsage(&process);
  CpuUsage::GetInstance().GetSystemUsage(&system);
  if (process > kFull) {
    if (system > kFull) {
      process = 8000;
    } else {
      process = system < 2000 ? system : static_cast<uint16_t>(system - 2000);
    }
  }
  if (system > kFull) system = kFull;
  process = std::min(process, system);
  if (time_ms) *time_ms = static_cast<uint32_t>(SystemClock().WallMs());
  if (process_cpu) *process_cpu = process;
  if (system_cpu) *system_cpu = system;
  ScopedLock hold(record_lock_);
  GetRoomRecord(&room_record_);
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

}  // namespace nsvyra::av
