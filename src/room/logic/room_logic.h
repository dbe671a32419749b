// One room on one room server at a time: the list of servers and the room key, the connection
// to the server in use, the room state machine (idle, entering, in room, quitting), the enter
// and quit commands, the hello that keeps the connection alive and watches for a silent
// server, the server's pushes, the member list and the voice stream. Every room event goes
// to the room sink.
//
// Threads: the proxy, the session, the timers and the outcomes of commands sent with the post
// flag call it on the room's task thread; the connection calls it on the network thread
// (channel changes, pushes, downlink media, the outcomes of the hello and the member fetch);
// the engine's network-sink thread sends voice through it. The state lock makes the room
// state, the connection, the channel listener and the server index whole between them; the
// statistics lock guards the hello's figures, the record lock the room record.
//
// Lock order: the room logic's locks come after the session's and before the connection's.
// None of them is held while the room sink, the connection or another room object is called,
// nor are two of them held together; under the state lock only a command job's or the member
// list's own lock is taken, under the statistics lock only that of the rate counters. What
// the summary says of the transport is what the hello read from the connection, outside the
// lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/object/object.h"
#include "platform/os/lock.h"
#include "platform/task/timer.h"
#include "room/connection/cs_processor.h"
#include "room/connection/room_server.h"
#include "room/logic/room_sink.h"
#include "room/members/user_info_mgr.h"
#include "room/records/ability_option.h"
#include "room/records/room_records.h"
#include "room/room_task.h"
#include "room/wire/room_info.h"

#include "room/commands/ability_cmd.h"
#include "room/commands/hello_cmd.h"
#include "room/commands/route_cmd.h"
#include "room/commands/setting_cmds.h"
#include "room/logic/merge_packet.h"
#include "room/logic/qos_push.h"
#include "room/logic/room_rates.h"

class CRoomStateHandler;

// What the hellos measured, for the quality tips and the room record.
struct RoomQualitySummary {
  uint32_t send_rate_kbps = 0;
  uint32_t send_packet_rate = 0;
  uint16_t uplink_loss = 0;  // from the server's hello reply
  uint16_t reply_word = 0;
  uint32_t recv_rate_kbps = 0;
  uint32_t recv_packet_rate = 0;
  uint16_t downlink_loss = 0;  // 1/10000
  uint16_t downlink_loss_percent = 0;
  uint16_t process_cpu = 0;  // hundredths of a percent
  uint16_t system_cpu = 0;
  uint32_t rtt_ms = 0;
  uint8_t udt_send_running = 0;
  uint8_t udt_recv_running = 0;
  uint16_t udt_send_loss = 0;
  uint16_t udt_send_second = 0;
  uint16_t udt_recv_loss = 0;
  uint16_t udt_recv_second = 0;
  // While the server has switched reliable UDP on: the transport's send speed (kbit/s and
  // packets/s), its mean queued span and its congestion window.
  uint32_t udt_send_speed = 0;
  uint32_t udt_send_packet_speed = 0;
  uint32_t loss_before_retransmission = 0;
  uint32_t loss_companion = 0;
  // The reliable-UDP receive channels' mean delays, at most 65535 each: types 2 and 7 in
  // the high halves, types 1 and 3 in the low halves.
  uint32_t udt_channels_2_1 = 0;
  uint32_t udt_channels_7_3 = 0;
  RoomServerEntry server;
  uint32_t client_address = 0;
  uint8_t server_flag_test = 0;
  uint8_t udt_on = 0;
};

// What handlers hold the room logic by: cleared by Clear, so that they no longer reach it.
class RoomLogicRef final : public CRefCountSafe {
 public:
  explicit RoomLogicRef(CZUNRoomLogic* logic) : logic_(logic) {}
  AVScopePtr<CZUNRoomLogic> Get();
  void Clear();

 private:
  CKYBLock lock_;
  CZUNRoomLogic* logic_;
};

class CZUNRoomLogic final : public AVObject, public RoomTaskBinding, private CKYBTimer {
 public:
  // The hello's periods and the connection watch.
  static constexpr uint32_t kHelloPeriodMs = 2000;
  static constexpr uint32_t kStatusPeriodMs = 4000;
  static constexpr uint32_t kSettingsPeriodMs = 500;
  static constexpr uint32_t kBreakTimeoutMs = 30000;
  static constexpr uint32_t kBreakRetryMs = 15000;
  static constexpr uint32_t kReconnectAttempts = 240;

  CZUNRoomLogic(const RoomTask& task, uint64_t self_uin);

  // Keeps the servers and the key; connects nothing. False without servers or key.
  bool Create(uint32_t room_id, std::span<const RoomServerEntry> servers,
              std::span<const uint8_t> key, IZUNRoomOwner* owner, IZUNRoomSink* sink);
  // Drops the sink, the member list, the connection and what handlers reach.
  void Clear();
  // In state 1: connects to the next server and sends the enter command there.
  bool Request(tagZUNAbilityOption* ability, IZUNRoomRequestCallback* callback,
               uint32_t request_kind, uint32_t room_type);
  // In state 3: sends the quit command (reasons 2 and 3 end at once, sending nothing).
  bool Quit(uint32_t reason, IZUNRoomQuitCallback* callback);
  uint32_t SetRoomState(uint32_t state);
  uint32_t GetRoomState() const;
  uint32_t GetRoomID() const { return room_->room_id; }
  uint32_t GetContextWord() const { return room_->context; }
  uint8_t GetServerFlag() const { return room_->server_flag; }
  // Answers a server push through the connection. False without one.
  bool SendScPushReply(const tagScPushPacketRecv& push, tagScPushDataReply* reply,
                       IScPushReplyCodec* codec);
  bool GetCurrentServer(RoomServerEntry* out) const;
  // Releases the connection in use and makes one for the next server. False at the list's end.
  bool ConnectNext(AVScopePtr<IZUNCsProcessor>* out);
  AVScopePtr<IZUNCsProcessor> network() const;
  void SetChannelListener(CRoomStateHandler* handler);
  void OnRequestResult(IZUNRoomRequestCallback* callback, int32_t result, tagCsCmdDataReply* reply,
                       uint32_t room_id, uint8_t new_room, uint32_t identity, uint32_t room_type);
  void OnQuitResult(IZUNRoomQuitCallback* callback, int32_t result, tagCsCmdDataReply* reply);
  tagRoomInfo* room_info() const { return room_.get(); }
  AVScopePtr<RoomLogicRef> self_ref() const { return self_; }
  uint64_t self_uin() const { return self_uin_; }
  int32_t GetTeamID() const { return team_id_; }
  uint32_t GetGameAudioMode() const { return game_audio_mode_; }
  void SetTeamID(int32_t team) { team_id_ = team; }
  // Kept for the enter command; sends nothing.
  void SetGameAudioMode(uint32_t mode) { game_audio_mode_ = mode; }
  // (identity word << 32) | room id, fixed once known.
  uint64_t GetRoomIdentity();
  // The client's address as the server sees it (enter reply field 13).
  void SetClientAddress(uint32_t address) { client_address_ = address; }

  // Range audio and the room settings. Settings that reach the server go out through their
  // command jobs; the own position and receive range go out with the next 500 ms tick.
  bool ChangeTeamID(int32_t team, IZUNSettingCallback* callback);
  // Sends the abilities again, after the session has filled them, with the session's role for
  // `room_type` (kSessionRoomType: the session's own room type).
  static constexpr uint32_t kSessionRoomType = 0xFFFFFFFF;
  bool ChangeAVAbility(tagZUNAbilityOption* ability, uint32_t room_type,
                       Cs0x1B9_0x1BA::IZUNChangeAVAbilityCallback* callback);
  // The server audio route: a route type per side (1 or 2: everyone, without a list; any
  // other: route type - 2 over the listed accounts, decimal texts) and the source account.
  struct AudioRouteRequest {
    uint32_t send_type = 2;
    std::vector<std::string> send_accounts;
    uint32_t recv_type = 2;
    std::vector<std::string> recv_accounts;
    uint64_t src_account = 0;
  };
  bool SetServerAudioRoute(const AudioRouteRequest& request,
                           Cs0x187_0x188::IZUNChangeAudioBlackListCallback* callback);
  AudioRouteRecord GetAudioRouteRecord() const;
  // A route carried over from an earlier room logic: it goes to the server again.
  void SetAudioRouteRecord(const AudioRouteRecord& record);
  void OnRouteReply(int32_t result, const AudioRouteRecord* route, tagCsCmdDataReply* reply);
  // Asks for up to 100 packets of a member's stream again, over reliable UDP.
  bool SendResendRequest(uint64_t uin, uint8_t stream_type, std::span<const uint32_t> sequences);
  bool ChangeGameAudioMode(uint32_t mode);
  bool ChangeRoomType(uint32_t first, uint32_t second, IZUNSettingCallback* callback);
  bool SendGameReport(int32_t x, int32_t y, int32_t z, uint32_t range,
                      IZUNSettingCallback* callback);
  void EnablePositionReport(bool on) { position_report_ = on; }
  bool IsPositionReportEnabled() const { return position_report_; }
  void Set3DInTeam(bool on) { three_d_in_team_ = on; }
  bool Is3DInTeam() const { return three_d_in_team_; }
  void SetRecvRange(uint32_t range);
  uint32_t GetRecvRange() const { return recv_range_; }
  // Stores the own position (a change, or any position while at the origin, goes to the server
  // with the next tick) and tells the room sink, with its orientation and the receive range.
  void SetSelfPosition(const RoomPosition& position, const PositionAxes& axes);
  void GetSelfPosition(int32_t* x, int32_t* y, int32_t* z) const;

  // Commands of the caller's own (the raw command): the send record's raw body goes out as
  // it is under its sub-commands, tries and interval, and the reply's body comes back as the
  // reply record's raw body, on the task thread. False without a connection.
  bool SendCsCmd(tagCsCmdDataSend* send, IZUNCsCmdCallback* callback);
  bool SendUDTCsCmd(tagCsCmdDataSend* send, IZUNCsCmdCallback* callback);
  bool CancelCsCmd(IZUNCsCmdCallback* callback);

  // Members.
  void SetFetchTimer(uint32_t interval_ms, uint32_t failure_limit);
  uint32_t GetMemberCount() const;
  uint32_t GetMediaMemberCount() const;
  UserInfoList GetAllUserInfo() const;
  // The members that send media.
  UserInfoList GetActiveUserInfo() const;
  // False when the member is not in the list.
  bool GetUserInfo(uint64_t uin, ZUNMemberInfo* out) const;
  // Asks the server for the whole member list at once.
  void FetchAllUserInfo();

  // The hello, the status line and the periodic settings.
  void StartHello();
  uint32_t GetRTT() const;
  // The figures of the last hellos; false for no record.
  bool GetQualitySummary(RoomQualitySummary* out) const;
  bool GetRoomEnterInfo(AVRoomEnterInfo* out) const;
  // The room's part of the quality report, from the counters and histograms of the visit.
  void FillQualityReport(nsvyra::av::QualityStatRecord* report);
  // For tests: a histogram (1 to 8) of the visit.
  CStatHistogram rate_histogram(size_t number) const { return rates_.histogram(number); }
  uint32_t timer_window_start_ms() const { return rates_.timer_window_start_ms(); }

  // The locally configured reliable-UDP parameters (none: nothing changes); they follow the
  // room to every new connection.
  bool SetUDTParam(const tagUDTParamRecord* record);
  // Frame version 2 (64-bit user numbers, sub types) from 1 on.
  void SetUDTVersion(int32_t version);
  int32_t GetUDTVersion() const { return udt_version_; }
  bool IsUDTRunning() const;
  // The reliable-UDP receiver forgets a member's channels, or all of them.
  void ClearUDTRecvChn(uint64_t uin, bool all);
  // Puts the locally configured parameters into the ability option that the client sends
  // (every word but the switch, which becomes 1). False without option or parameters.
  bool FillUDTLimit(tagZUNAbilityOption* ability);

  // Voice.
  bool SendAudio(std::span<const uint8_t> header, std::span<const uint8_t> payload,
                 uint32_t timestamp, int8_t stream_type);

  // The connection's events (through the connection sink), on the network thread.
  void CsSink_OnCsStateChanged(uint32_t old_state, uint32_t new_state);
  void CsSink_OnRecvScPush(const tagScPushPacketRecv& push);
  void CsSink_OnRecvScPBPush(const tagPBCmdPacket& push);
  void CsSink_OnRecvStream(tagStreamPacket& packet, uint32_t counter);

  // The hello's outcome, on the network thread.
  void Hello_OnCallback(int32_t result, Cs0x115_0x116::tagDataSend* send,
                        Cs0x115_0x116::tagDataReply* reply);
  // Member-list events.
  AVScopePtr<Cs0x0B_0x0C::CCsCmdJob> CreateFetchJob();
  void OnMembersRefused(uint16_t kind, int32_t code);
  AVScopePtr<IZUNRoomSink> sink() const;
  void ServerKickOut_OnNotify(uint8_t client_type);
  void DeliverMergedPacket(std::span<const uint8_t> bytes);

 private:
  static constexpr uint32_t kHelloTimer = 1;
  static constexpr uint32_t kStatusTimer = 2;
  static constexpr uint32_t kSettingsTimer = 4;

  ~CZUNRoomLogic() override;
  void DeleteThis() override;
  void OnTimer(uint32_t timer_id) override;
  void RunHello();
  void WatchBreak();
  void UpdateEnterInfo(const Cs0x115_0x116::tagDataSend& record);
  struct UdtSendFigures {
    uint32_t total = 0;
    uint32_t real = 0;
  };
  UdtSendFigures ReadUdtSendFigures(IZUNCsProcessor& network, const uint32_t stat[4]);
  void ReadUdtReceiveChannels(IZUNCsProcessor& network);
  void ReadUdtSpeeds(Cs0x115_0x116::tagDataSend& record);
  void ResetMembers(bool drop);
  // While the quit is under way the owner stays alive in the process's keep-alive pool.
  void KeepOwnerWhileQuitting(bool keep);
  void WriteStatusLine();
  void ApplyUDTParam(IZUNCsProcessor& network, const tagUDTParamRecord& record);
  void SendPositionPacket(IZUNCsProcessor& network, std::span<const uint8_t> header,
                          uint32_t timestamp);
  void ReadPositionExtent(tagStreamPacket& packet);
  void LogMemberPosition(uint64_t uin, int32_t x, int32_t y, int32_t z);
  void OnReceiveUDTParamPb(const nsvyra::im::groupvideo::access::UDTParam& param);

  const uint64_t self_uin_;
  AVScopePtr<tagRoomInfo> room_;
  AVScopePtr<RoomLogicRef> self_;
  AVScopePtr<IZUNCsSink> cs_sink_;
  AVScopePtr<IZUNUserInfoSink> member_sink_;
  AVScopePtr<Cs0x115_0x116::IHelloCallback> hello_callback_;

  mutable CKYBLock state_lock_;
  uint32_t room_state_ = kRoomStateIdle;            // under state_lock_
  AVScopePtr<IZUNRoomSink> sink_;                   // under state_lock_
  AVScopePtr<IZUNRoomOwner> owner_;                 // under state_lock_
  AVObject* kept_owner_ = nullptr;                  // under state_lock_, pooled while quitting
  AVScopePtr<IZUNCsProcessor> network_;             // under state_lock_
  AVScopePtr<CRoomStateHandler> listener_;          // under state_lock_
  AVScopePtr<CZUNUserInfoMgr> members_;             // under state_lock_
  std::vector<RoomServerEntry> servers_;            // under state_lock_
  int32_t server_index_ = -1;                       // under state_lock_
  AVScopePtr<tagZUNAbilityOption> ability_;         // under state_lock_
  AVScopePtr<CMergePacketHandler> merger_;          // under state_lock_
  AVScopePtr<Cs0x115_0x116::CCsCmdJob> hello_job_;  // under state_lock_

  std::optional<tagUDTParamRecord> udt_param_;  // under state_lock_
  std::atomic<int32_t> udt_version_{2};
  std::optional<Sc0x11B_0x11C::UdtBlocks> last_udt_blocks_;  // under state_lock_
  std::atomic<bool> udt_on_{false};
  AVScopePtr<CSettingJob> SettingJob(uint16_t sub_command);
  std::vector<AVScopePtr<CSettingJob>> setting_jobs_;                         // under state_lock_
  AVScopePtr<Cs0x1B9_0x1BA::CCsCmdJob> ability_job_;                          // under state_lock_
  AVScopePtr<Cs0x187_0x188::CCsCmdJob> route_job_;                            // under state_lock_
  AudioRouteRecord route_;                                                    // under state_lock_
  AVScopePtr<Cs0x187_0x188::IZUNChangeAudioBlackListCallback> route_caller_;  // state_lock_
  AVScopePtr<Cs0x187_0x188::IZUNChangeAudioBlackListCallback> route_reply_;
  AVScopePtr<Cs0x187_0x188::CCsCmdJob> RouteJob();
  void SendPendingRoute();
  std::atomic<bool> position_report_{false};
  std::atomic<bool> three_d_in_team_{false};
  std::atomic<bool> position_pending_{false};
  std::atomic<uint32_t> recv_range_{0};
  std::atomic<int32_t> self_x_{0}, self_y_{0}, self_z_{0};
  std::atomic<int32_t> team_id_{0};
  std::atomic<uint64_t> room_identity_{0};
  std::atomic<uint32_t> game_audio_mode_{0};
  std::atomic<uint32_t> client_address_{0};
  std::atomic<bool> self_audio_selected_{false};
  bool last_selected_notified_ = false;  // task thread
  std::atomic<uint32_t> reconnect_attempts_{kReconnectAttempts};

  // The hello's figures.
  RoomRates rates_;
  mutable CKYBLock stats_lock_;
  uint16_t udt_send_loss_ = 0;    // under stats_lock_
  uint16_t udt_send_second_ = 0;  // under stats_lock_
  uint16_t udt_recv_loss_ = 0;    // under stats_lock_
  uint16_t udt_recv_second_ = 0;  // under stats_lock_
  // Whether the sender and the receiver ran at the last hello (the summary copies these).
  bool udt_send_running_ = false;            // under stats_lock_
  bool udt_recv_running_ = false;            // under stats_lock_
  uint32_t udt_send_speed_ = 0;              // under stats_lock_
  uint32_t udt_send_packet_speed_ = 0;       // under stats_lock_
  uint32_t loss_before_retransmission_ = 0;  // under stats_lock_
  uint32_t loss_companion_ = 0;              // under stats_lock_
  uint32_t udt_channels_2_1_ = 0;            // under stats_lock_
  uint32_t udt_channels_7_3_ = 0;            // under stats_lock_
  static constexpr size_t kMaxUdtChannels = 20;
  std::array<UinRecvStat, kMaxUdtChannels> udt_channels_{};  // under stats_lock_
  uint32_t rtt_ms_ = 0;                                      // under stats_lock_
  uint16_t uplink_loss_ = 0;                                 // under stats_lock_
  uint16_t reply_word_ = 0;                                  // under stats_lock_
  uint32_t send_rate_kbps_ = 0;                              // under stats_lock_
  uint32_t recv_rate_kbps_ = 0;                              // under stats_lock_
  uint32_t send_packet_rate_ = 0;                            // under stats_lock_
  uint32_t recv_packet_rate_ = 0;                            // under stats_lock_
  // Counted between two hellos; under stats_lock_.
  uint32_t packets_sent_ = 0;
  uint32_t bytes_sent_ = 0;
  uint32_t packets_received_ = 0;
  uint32_t bytes_received_ = 0;
  uint32_t first_seq_ = 0;
  uint32_t last_seq_ = 0;
  bool seq_started_ = false;
  // The status window, under stats_lock_.
  uint32_t window_packets_sent_ = 0;
  uint32_t window_bytes_sent_ = 0;
  uint32_t window_packets_received_ = 0;
  uint32_t window_bytes_received_ = 0;
  // The time and tick of the last hello sent (the entry time and tick before the first).
  uint32_t entry_time_s_ = 0;
  uint32_t entry_tick_ms_ = 0;
  uint64_t last_position_ms_ = 0;  // under stats_lock_
  // When a member's position was last logged (UINT64_MAX: never); written on the downlink.
  std::atomic<uint64_t> last_position_log_ms_{UINT64_MAX};
  // The status window's senders, their packets and bytes; lost packets of the window.
  struct SenderWindow {
    uint32_t packets = 0;
    uint32_t bytes = 0;
  };
  std::map<uint64_t, SenderWindow> senders_;  // under stats_lock_
  uint32_t window_lost_ = 0;                  // under stats_lock_
  uint32_t window_last_seq_ = 0;              // under stats_lock_
  bool window_seq_started_ = false;           // under stats_lock_
  uint16_t last_process_cpu_ = 0;             // under stats_lock_
  uint16_t last_system_cpu_ = 0;              // under stats_lock_
  uint16_t downlink_loss_ = 0;                // under stats_lock_, 1/10000
  uint16_t downlink_percent_ = 0;             // under stats_lock_
  mutable CKYBLock record_lock_;
  AVRoomEnterInfo enter_info_;  // under record_lock_
};

// The most sequence numbers one resend request carries.
inline constexpr size_t kMaxResendEntries = 100;
// The stream header in front of every voice packet, and its packet kinds (byte 4).
inline constexpr size_t kStreamHeaderBytes = 6;
inline constexpr uint8_t kStreamKindVoice = 1;
inline constexpr uint8_t kStreamKindPositionVoice = 10;
inline constexpr uint8_t kStreamKindPosition = 200;
// The least time between two position packets.
inline constexpr uint64_t kPositionPeriodMs = 250;
// The least time between two log lines of the members' positions.
inline constexpr uint64_t kPositionLogPeriodMs = 5000;

// The largest voice packet (header and payload) that SendAudio takes.
inline constexpr size_t kMaxAudioPacketBytes = 4096;
