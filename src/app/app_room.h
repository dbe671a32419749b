// The room object: the one process-wide object behind the exported room functions.
//
// It owns the room state that the host sees (0 exited, 1 entering, 2 entered, 3 exiting), runs
// the enter road (the application server through the enter-room job, then the room server
// through a session), turns the session's events into host messages, leaves the room and
// re-enters after a lost connection. It also keeps the host's stream switches, the stream
// profile, the range-audio settings and the server audio route, applies them to the session
// when there is one, chooses the encoder parameters, and builds the quality tips.
//
// Threads: all of its work runs on the task thread "sdk_task_default". Methods named Async*
// (and the blacklist operations) run at once there and otherwise post a call named after the
// method with copies of their arguments. The getters of the state and the switches, EnableSend,
// EnableRecv, GetServerAudioRoute, GetQualityTips, SetLogLevel, SetLogPath and PrintSDKInfo may
// be called on any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "app/host_message_queue.h"
#include "app/log_config.h"
#include "app/room_errors.h"
#include "app/room_info.h"
#include "platform/object/object.h"
#include "platform/os/lock.h"
#include "platform/task/thread_bound.h"
#include "room/records/room_records.h"

class CZUNSession;
class CZUNRoomLogic;
class IZUNSessionSink;
class IZUNRoomRequestCallback;
struct tagZUNAbilityOption;
namespace Cs0x187_0x188 {
class IZUNChangeAudioBlackListCallback;
}
class IZUNSettingCallback;

namespace nsvyra::av {

class AVMultiAppLogic;
class AppAccount;
class EnterRoomCallback;

inline constexpr const char* kPlatformName = "Windows.x64";

// What a test or the product may set when it makes a room object.
struct AppRoomSettings {
  // The queue that receives the host messages.
  HostMessageQueue* queue = &HostMessageQueue::Instance();
  // Time between two attempts of the enter-room request.
  uint32_t enter_retry_interval_ms = 5000;
  // Folder of "av_config.json"; empty: the logger's default folder.
  std::string config_folder;
  // The account object that keeps the role profiles; null: the process's.
  AppAccount* account = nullptr;
};

// The node report's room number of a room id: the id as an unsigned 32-bit number (decimal, or
// hexadecimal after "0x"), else a hash of its bytes.
uint32_t RoomNumberOfRoomId(const std::string& room_id);

class AppRoom final : public AVMainThreadObjectRefCount {
 public:
  // The process-wide room object, made on first use and never freed.
  static AppRoom* GetInstance();

  explicit AppRoom(AppRoomSettings settings = {});

  // Entering and leaving. AsyncEnterRoom leaves a different room first; the outcome reaches
  // the host as messages 101 and 1.
  void AsyncEnterRoom(std::string app_id, std::string auth_key, std::string open_id,
                      std::string room_id, uint32_t team_id);
  void AsyncExitRoom();
  uint32_t GetRoomState() const { return room_state_.load(std::memory_order_acquire); }

  // The host's stream switches. EnableSend and EnableRecv store the switch on the caller's
  // thread and then apply it on the task thread; SetSendEnabled and SetRecvEnabled only store.
  void EnableSend(bool on);
  void EnableRecv(bool on);
  void SetSendEnabled(bool on) { send_enabled_.store(on, std::memory_order_release); }
  void SetRecvEnabled(bool on) { recv_enabled_.store(on, std::memory_order_release); }
  void AsyncEnableSend();
  void AsyncEnableRecv();
  bool IsSendEnabled() const { return send_enabled_.load(std::memory_order_acquire); }
  bool IsRecvEnabled() const { return recv_enabled_.load(std::memory_order_acquire); }

  // Room options. Stored first, applied to the session when there is one, and again at the
  // next enter.
  void AsyncSetAudioStreamProfile(uint32_t profile);
  uint32_t GetStreamProfile() const { return stream_profile_.load(std::memory_order_acquire); }
  void AsyncSetRangeAudioTeamID(uint32_t team_id);
  void AsyncSetRangeAudioTeamMode(uint32_t mode);
  void AsyncSetRangeAudioRecvRange(uint32_t range);
  void AsyncSetSelfPosition(int32_t x, int32_t y, int32_t z);
  // Types 1 to 4; the lists hold open ids as decimal texts. The answer arrives as message 109.
  void AsyncSetServerAudioRoute(uint32_t send_type, std::vector<std::string> send_list,
                                uint32_t recv_type, std::vector<std::string> recv_list);
  // The local blacklist of the audio logic; nothing goes to the server.
  void AddAudioBlackList(std::string open_id);
  void RemoveAudioBlackList(std::string open_id);
  // The route the server last confirmed. Each list is an area of 21-byte slots; on entry
  // *send_count and *recv_count give the caller's slot counts, on return how many were
  // written (at most 10). Null outputs are not written.
  void GetServerAudioRoute(int32_t* send_type, char* send_list, int32_t* send_count,
                           int32_t* recv_type, char* recv_list, int32_t* recv_count);

  // Logging. A level in "av_config.json" wins over the host's levels.
  void SetLogLevel(int32_t file_level, int32_t console_level);
  void SetLogPath(const char* folder);
  void PrintSDKInfo();
  const AVLogConfig& log_config() const { return log_config_; }

  // The multi-line quality text of the current room (a copy).
  std::string GetQualityTips();
  // Refreshes `record` from the session; false without a session, room logic or audio logic.
  bool GetRoomRecord(AVRoomEnterInfo* record);

  // Events from the session and the callbacks, on the task thread.
  void EnterRoom_OnSuccess(uint32_t result, const std::string& text,
                           const std::vector<uint8_t>& room_key,
                           const std::vector<RoomServerInfo>& servers);
  void EnterRoom_OnError(uint32_t code, const std::string& text);
  void RoomRequest_OnCallback(int32_t result, int32_t reply_code, const std::string& reply_text,
                              bool has_reply, uint32_t room_id, uint32_t room_type);
  void RouteRequest_OnCallback(int32_t result, const AudioRouteRecord* route, bool has_reply,
                               int32_t reply_code);
  void RoomLogic_OnUserJoin(const std::vector<uint64_t>& members);
  void RoomLogic_OnUserDelete(const std::vector<uint64_t>& members);
  void RoomLogic_OnServerRefused(uint16_t sub_command, int32_t code);
  void RoomLogic_OnServerKickOut(uint8_t reason);
  void RoomLogic_OnConnectBreakup();
  void RoomLogic_OnIpRedirectStatus(uint32_t error_code);
  void RoomLogic_OnRoomTypeChanged(uint32_t old_type, uint32_t new_type);
  void QueryCpuUsage(uint32_t* time_ms, uint16_t* process_cpu, uint16_t* system_cpu);

  // The client's role in the room, from the stream profile and the send switch.
  uint32_t CurrentRoleType() const;
  // For tests: the room information as the enter road left it (task thread only).
  const AVRoomMultiInfoImpl& room_info() const { return *room_info_; }
  AVScopePtr<CZUNSession> SessionForTest();

 protected:
  ~AppRoom() override;

 private:
  void ChangeRoomState(uint32_t state);
  void InitDIZIDCore();
  void UninitDIZIDCore();
  void StartRoomRequest();
  void OnEnterRoomComplete(uint32_t code, const std::string& text);
  void RequestToExitRoom(uint32_t reason, int32_t server_code);
  void OnExitRoomComplete(uint32_t code, const std::string& text);
  void ExitAfterServerRemoval(int32_t code);
  void ExitAbnormally(uint32_t reason, int32_t server_code);
  void ReEnterAfterBreak();
  void ExitIfConnectionGone();
  void ResetConfirmedRoute();
  // The reports of a visit (app_room_reports.cpp): the node report's records and the quality
  // statistics' fields that the room object owns.
  void StartVisitReports();
  void ReportBasicInfo();
  void ReportRoomInfo();
  void FillQualityEnterInfo();
  void RecordEnterCompleteTime(bool entered);
  void RecordExitAsked();
  void RecordExitRequestTime();
  void CompleteQualityStatistics(uint32_t code);
  void SendQualityReport();
  void SendNodeReport();
  void SendPendingRoute();
  void PrepareEncParam();
  void ApplyAbility();
  void SendTeamId();
  AVScopePtr<CZUNRoomLogic> RoomLogic() const;
  AVScopePtr<tagZUNAbilityOption> MakeAbilityOption() const;
  AVScopePtr<CZUNSession> Session() const;

  AppRoomSettings settings_;
  HostMessageQueue& queue_;
  AppAccount& account_;
  AVScopePtr<AVRoomMultiInfoImpl> room_info_;
  AVScopePtr<AVMultiAppLogic> app_logic_;
  AVScopePtr<EnterRoomCallback> enter_callback_;
  AVScopePtr<CZUNSession> session_;  // task thread
  AVScopePtr<IZUNSessionSink> session_sink_;
  AVScopePtr<IZUNRoomRequestCallback> room_request_callback_;
  AVScopePtr<Cs0x187_0x188::IZUNChangeAudioBlackListCallback> route_callback_;
  AVScopePtr<IZUNSettingCallback> team_id_callback_;

  std::atomic<uint32_t> room_state_{0};
  std::atomic<bool> send_enabled_{false};
  std::atomic<bool> recv_enabled_{false};

  CKYBLock record_lock_;
  AVRoomEnterInfo room_record_;  // under record_lock_
  // Copies of the room information's texts for readers on other threads.
  CKYBLock text_lock_;
  std::string shown_open_id_;  // under text_lock_
  std::string shown_room_id_;  // under text_lock_
  std::atomic<uint32_t> shown_app_id_{0};

  std::atomic<uint32_t> stream_profile_{1};
  uint32_t team_mode_ = 0;
  uint32_t recv_range_ = 0;
  std::array<int32_t, 3> self_position_{};
  uint32_t pending_team_id_ = 0;
  bool team_id_pending_ = false;  // set while not entered: sent once the room is entered

  struct RequestedRoute {
    std::vector<std::string> send_list;
    std::vector<std::string> recv_list;
    uint32_t send_type = 2;
    uint32_t recv_type = 2;
    uint64_t own_user = 0;
    bool pending = false;
  } requested_route_;

  CKYBLock route_lock_;
  AudioRouteRecord confirmed_route_;  // under route_lock_

  AVLogConfig log_config_;
};

}  // namespace nsvyra::av
