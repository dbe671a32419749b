// What a room logic tells the layer above it (the room-logic proxy, and through it the
// session). Every event but the last three (room type and positions) names the room logic that
// raised it.
//
// Threads: events come on the thread that raised them: the room's task thread, or the
// network thread for channel changes, pushes, downlink media and the outcomes of the hello
// and of the member fetch. The base does nothing for any event.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/object/object.h"
#include "room/members/user_info_mgr.h"
#include "room/messages/qos_messages.h"
#include "room/records/ability_option.h"
#include "room/wire/frames.h"

class CZUNRoomLogic;
namespace Cs0x115_0x116 {
struct tagDataSend;
}

// Room states.
inline constexpr uint32_t kRoomStateIdle = 0;
inline constexpr uint32_t kRoomStateEntering = 1;
inline constexpr uint32_t kRoomStateInRoom = 3;
inline constexpr uint32_t kRoomStateQuitting = 4;

// A position in the room's coordinates.
struct RoomPosition {
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;
  bool operator==(const RoomPosition&) const = default;
};
// The orientation that goes with the own position: three axes of three components each.
struct PositionAxes {
  std::array<float, 3> a{};
  std::array<float, 3> b{};
  std::array<float, 3> c{};
  bool operator==(const PositionAxes&) const = default;
};
// The fixed orientation that the host's position comes with.
inline constexpr PositionAxes kUnitAxes{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

class IZUNRoomSink : public AVObject {
 public:
  virtual void OnStateChanged(CZUNRoomLogic*, uint32_t /*old_state*/, uint32_t /*new_state*/) {}
  virtual void OnUserDelete(CZUNRoomLogic*, const UserInfoList&) {}
  virtual void OnUserInfoUpdate(CZUNRoomLogic*, const UserInfoList&) {}
  virtual void OnUserJoin(CZUNRoomLogic*, const UserInfoList&) {}
  virtual void OnUserPosChanged(CZUNRoomLogic*, const UserInfoList*) {}
  // The ability option before it is sent again, for the session to fill.
  virtual void OnFillAbility(CZUNRoomLogic*, tagZUNAbilityOption*) {}
  // The hello record before it is sent, for the session's figures.
  virtual void OnHelloStat(CZUNRoomLogic*, Cs0x115_0x116::tagDataSend*) {}
  virtual void OnKalmanParam(CZUNRoomLogic*, uint32_t /*rtt_ms*/, uint16_t /*uplink_loss*/) {}
  // The server's audio parameters and transport parameters, each when the push carries them.
  virtual void OnRecvQosPush(CZUNRoomLogic*,
                             const nsvyra::im::groupvideo::access::AudioControl* /*audio*/,
                             const nsvyra::im::groupvideo::access::UDTParam* /*udt*/) {}
  virtual void OnSelfAudioBeSelected(CZUNRoomLogic*, bool /*selected*/) {}
  virtual void OnRecvOtherScPush(CZUNRoomLogic*, const tagScPushPacketRecv&) {}
  virtual void OnRecvStream(CZUNRoomLogic*, tagStreamPacket&, uint32_t /*counter*/) {}
  virtual void OnServerRefused(CZUNRoomLogic*, uint16_t /*sub_command*/, int32_t /*code*/) {}
  virtual void OnConnectBreakup(CZUNRoomLogic*) {}
  virtual void OnServerKickOut(CZUNRoomLogic*, uint8_t /*client_type*/) {}
  virtual void OnRecvIpRedirectScPush(CZUNRoomLogic*, const std::string& /*text*/,
                                      uint32_t /*value*/, uint32_t /*extra*/) {}
  virtual void OnIpRedirectStatus(CZUNRoomLogic*, uint32_t /*code*/, uint32_t /*status*/) {}
  virtual void OnRoomTypeChanged(uint32_t /*old_type*/, uint32_t /*new_type*/) {}
  virtual void OnMemberPosition(uint64_t /*uin*/, int32_t, int32_t, int32_t) {}
  virtual void OnSelfPosition(const RoomPosition& /*position*/, const PositionAxes& /*axes*/,
                              uint32_t /*recv_range*/) {}
};

// What the room logic asks of the session that owns it.
class IZUNRoomOwner : public AVObject {
 public:
  virtual uint32_t GetRoomType() = 0;
  // The enter parameters of a redirect's enter command, written into the ability option;
  // false when they cannot be had (no enter command then follows).
  virtual bool FillEnterParam(tagZUNAbilityOption* /*ability*/) { return true; }
  // The request kind of an enter command.
  virtual uint32_t GetRequestKind() { return 3; }
  // Whether the session behind this owner still lives.
  virtual bool IsAlive() { return true; }
  // The session's audio mode for a room type while sending; false once the session is gone.
  virtual bool GetAudioMode(uint32_t /*room_type*/, uint32_t* /*mode*/) { return false; }
  // What the room logic holds in the keep-alive pool while its quit is under way: the
  // session (none once it is gone).
  virtual AVScopePtr<AVObject> KeepAliveTarget() { return AVScopePtr<AVObject>::Retain(this); }
  // A redirect has entered the new room: the audio logic checks the stream every interval
  // and reports silence after `silence_limit` silent checks.
  virtual void SetAudioCheckTimer(uint32_t /*interval_ms*/, uint32_t /*silence_limit*/) {}
};

// The outcome of entering: result, the reply (none without one), room id, whether the room is
// new, the identity word and the room type.
class IZUNRoomRequestCallback : public AVObject {
 public:
  virtual void OnRequestResult(int32_t result, tagCsCmdDataReply* reply, uint32_t room_id,
                               uint8_t new_room, uint32_t identity, uint32_t room_type) = 0;
};

// The outcome of leaving.
class IZUNRoomQuitCallback : public AVObject {
 public:
  virtual void OnQuitResult(int32_t result, tagCsCmdDataReply* reply) = 0;
};
