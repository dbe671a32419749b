// Entering the room (0x109 / 0x10A): the request with the client's abilities and the reply
// with the room id, context word and identity word that every later frame carries.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "room/messages/ability_messages.h"
#include "room/messages/access_message.h"

namespace nsvyra::im::groupvideo::access {

// Enter the room (0x109); fields 2 to 5, 7, 10 and 11 are not set by the client.
struct CreateRoomAndInReq final : AccessMessage<CreateRoomAndInReq> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.CreateRoomAndInReq";
  std::span<const FieldTableRow> GetFieldTable() const override;

  AbilityOption ability;
  bool flag2 = false;
  uint32_t value3 = 0;
  uint64_t value4 = 0;
  uint32_t value5 = 0;
  uint32_t request_kind = 0;  // omitted when 0xFFFFFFFF
  uint32_t value7 = 0;
  uint64_t team_id = 0;  // a signed 32-bit value widened to 64 bits
  uint32_t game_audio_mode = 0;
  bool flag10 = false;
  uint64_t value11 = 0;
  uint32_t room_type = 0;
};

// The enter reply (0x10A).
struct CreateRoomAndInRes final : AccessMessage<CreateRoomAndInRes> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.CreateRoomAndInRes";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t value1 = 0;
  uint32_t room_id = 0;     // written into every later frame
  uint32_t identity = 0;    // upper half of the room's 64-bit identity, whose lower half is room_id
  uint32_t context = 0;     // written into every later frame
  uint32_t room_state = 0;  // 0 marks a new room
  uint32_t value6 = 0;
  uint32_t value7 = 0;
  bool flag8 = false;
  AbilityOptionRes ability;
  uint32_t server_flag = 0;  // one byte used
  uint32_t client_ip = 0;    // the client's IPv4 address as the room server sees it
  uint32_t room_type = 0;
};

}  // namespace nsvyra::im::groupvideo::access
