// The small objects through which the session, the room logic and the enter-room job reach the
// room object: each holds it weakly, promotes it for the length of one event and drops the
// event once it is gone. Called on the task thread.
#pragma once

#include <string>
#include <vector>

#include "app/app_room.h"
#include "app/enter_room_job.h"
#include "room/commands/route_cmd.h"
#include "room/commands/setting_cmds.h"
#include "room/logic/room_sink.h"
#include "session/core/session_sink.h"

namespace nsvyra::av {

class CEnterRoomCallback final : public EnterRoomCallback {
 public:
  explicit CEnterRoomCallback(AppRoom* room) : room_(room) {}
  void OnSuccess(uint32_t result, const std::string& text, const std::vector<uint8_t>& room_key,
                 const std::vector<RoomServerInfo>& servers) override {
    if (auto room = room_.Lock()) room->EnterRoom_OnSuccess(result, text, room_key, servers);
  }
  void OnError(uint32_t code, const std::string& text) override {
    if (auto room = room_.Lock()) room->EnterRoom_OnError(code, text);
  }

 private:
  AVWeakPtr<AppRoom> room_;
};

// Forwards the session events that the room object handles; the others end here.
class CZUNSessionSinkAdapter final : public IZUNSessionSink {
 public:
  explicit CZUNSessionSinkAdapter(AppRoom* room) : room_(room) {}
  void RoomLogic_OnUserJoin(const UserInfoList& list) override {
    if (auto room = room_.Lock()) room->RoomLogic_OnUserJoin(Numbers(list));
  }
  void RoomLogic_OnUserDelete(const UserInfoList& list) override {
    if (auto room = room_.Lock()) room->RoomLogic_OnUserDelete(Numbers(list));
  }
  void QueryCpuUsage(uint32_t* time_ms, uint16_t* process_cpu, uint16_t* system_cpu) override {
    if (auto room = room_.Lock()) {
      room->QueryCpuUsage(time_ms, process_cpu, system_cpu);
    } else {
      IZUNSessionSink::QueryCpuUsage(time_ms, process_cpu, system_cpu);
    }
  }
  void RoomLogic_OnServerRefused(uint16_t sub_command, int32_t code) override {
    if (auto room = room_.Lock()) room->RoomLogic_OnServerRefused(sub_command, code);
  }
  void RoomLogic_OnConnectBreakup() override {
    if (auto room = room_.Lock()) room->RoomLogic_OnConnectBreakup();
  }
  void RoomLogic_OnIpRedirectStatus(uint32_t code, uint32_t) override {
    if (auto room = room_.Lock()) room->RoomLogic_OnIpRedirectStatus(code);
  }
  void RoomLogic_OnServerKickOut(uint8_t reason) override {
    if (auto room = room_.Lock()) room->RoomLogic_OnServerKickOut(reason);
  }
  void RoomLogic_OnRoomTypeChanged(uint32_t old_type, uint32_t new_type) override {
    if (auto room = room_.Lock()) room->RoomLogic_OnRoomTypeChanged(old_type, new_type);
  }

 private:
  static std::vector<uint64_t> Numbers(const UserInfoList& list) {
    std::vector<uint64_t> out;
    out.reserve(list.size());
    for (const ZUNMemberInfo& m : list) out.push_back(m.uin);
    return out;
  }
  AVWeakPtr<AppRoom> room_;
};

class CZUNRoomRequestCallback final : public IZUNRoomRequestCallback {
 public:
  explicit CZUNRoomRequestCallback(AppRoom* room) : room_(room) {}
  void OnRequestResult(int32_t result, tagCsCmdDataReply* reply, uint32_t room_id, uint8_t,
                       uint32_t, uint32_t room_type) override {
    auto room = room_.Lock();
    if (!room) return;
    room->RoomRequest_OnCallback(result, reply ? reply->ret_code : 0,
                                 reply ? std::string(reply->ret_msg.view()) : std::string(),
                                 reply != nullptr, room_id, room_type);
  }

 private:
  AVWeakPtr<AppRoom> room_;
};

class CZUNChangeAudioBlackListCallback final
    : public Cs0x187_0x188::IZUNChangeAudioBlackListCallback {
 public:
  explicit CZUNChangeAudioBlackListCallback(AppRoom* room) : room_(room) {}
  void OnRouteResult(int32_t result, const AudioRouteRecord* route,
                     tagCsCmdDataReply* reply) override {
    if (auto room = room_.Lock()) {
      room->RouteRequest_OnCallback(result, route, reply != nullptr, reply ? reply->ret_code : 0);
    }
  }

 private:
  AVWeakPtr<AppRoom> room_;
};

// The answer to a team id change: nothing follows from it.
class AVContextChangeTeamID final : public IZUNSettingCallback {
 public:
  void OnSettingResult(int32_t, tagCsCmdDataReply*, uint32_t) override {}
};

}  // namespace nsvyra::av
