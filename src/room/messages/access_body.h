// The two body envelopes of the protobuf frames: a request from the client or a push from the
// server carries a GroupVideoBodyReq, a reply from the server or the client's push reply a
// GroupVideoBodyRes. Each command uses one field of the envelope, the same number in both:
//
//   field  command                   request / reply sub-commands
//   1      enter the room            0x109 / 0x10A
//   3      hello                     0x115 / 0x116
//   4      quality and UDT params    push 0x11B / reply 0x11C
//   5      ability change            0x1B9 / 0x1BA
//   10     room information query    (not sent by the client)
//   16     IP redirect               push 0x31F / reply 0x320
//   24     member list push          (not handled by the client)
//   33     game audio mode           0x129 / 0x12A
//   34     game report (position)    0x12B / 0x12C
//   35     room type change          0x7B9 / 0x7BA
//   36     server audio route        0x187 / 0x188
//   38     team id                   0x387 / 0x388
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "room/messages/access_message.h"
#include "room/messages/command_messages.h"
#include "room/messages/enter_messages.h"
#include "room/messages/hello_messages.h"
#include "room/messages/qos_messages.h"
#include "room/messages/room_query_messages.h"

namespace nsvyra::im::groupvideo::access {

// The body of requests from the client and of pushes from the server.
struct GroupVideoBodyReq final : AccessMessage<GroupVideoBodyReq> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.GroupVideoBodyReq";
  std::span<const FieldTableRow> GetFieldTable() const override;

  CreateRoomAndInReq create_room_and_in;
  LostDataUploadReq lost_data_upload;
  SelectAbilityReq select_ability;
  ChangeAbilityReq change_ability;
  QueryRoomInfoReq query_room_info;
  S2CIpRedirectReq ip_redirect;
  S2CPushSpecUserlistReq push_spec_userlist;
  GameAudioModeReq game_audio_mode;
  GameReportReq game_report;
  ChangeRoomTypeReq change_room_type;
  C2SAudioBanOrOnReq audio_ban_or_on;
  C2SAudioModTeamReq audio_mod_team;
};

// The body of replies from the server and of the client's push replies.
struct GroupVideoBodyRes final : AccessMessage<GroupVideoBodyRes> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.GroupVideoBodyRes";
  std::span<const FieldTableRow> GetFieldTable() const override;
  // The team reply's team id is required.
  bool IsInitialized() const override { return !HasField(38) || audio_mod_team.IsInitialized(); }

  CreateRoomAndInRes create_room_and_in;
  LostDataUploadRes lost_data_upload;
  SelectAbilityRes select_ability;
  ChangeAbilityRes change_ability;
  QueryRoomInfoRes query_room_info;
  S2CIpRedirectRes ip_redirect;
  S2CPushSpecUserlistRes push_spec_userlist;
  GameAudioModeRes game_audio_mode;
  GameReportRes game_report;
  ChangeRoomTypeRes change_room_type;
  C2SAudioBanOrOnRes audio_ban_or_on;
  C2SAudioModTeamRes audio_mod_team;
};

}  // namespace nsvyra::im::groupvideo::access
