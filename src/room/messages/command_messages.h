// The small room commands and pushes: IP redirect, game audio mode, position report, room type,
// server audio route and team id.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "room/messages/access_message.h"

namespace nsvyra::im::groupvideo::access {

// IP redirect (push 0x31F); both fields must be present.
struct S2CIpRedirectReq final : AccessMessage<S2CIpRedirectReq> {
  // The dotted form of the C++ namespace followed by the struct's name. It is a plain string, so
  // renaming the struct does not change it.
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.S2CIpRedirectReq";
  std::span<const FieldTableRow> GetFieldTable() const override;

  // An empty text or a value of 0 is also the default, so the members alone do not show whether a
  // field arrived; HasField does.
  std::string text;
  uint32_t value = 0;
};

// Travels from the client to the server, the reverse of the other replies here, because it answers
// a push. It belongs in field 16 of GroupVideoBodyRes.
struct S2CIpRedirectRes final : AccessMessage<S2CIpRedirectRes> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.S2CIpRedirectRes";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t result = 0;
};

// Sent in field 33 of GroupVideoBodyReq as sub-command 0x129.
struct GameAudioModeReq final : AccessMessage<GameAudioModeReq> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.GameAudioModeReq";
  std::span<const FieldTableRow> GetFieldTable() const override;

  // Assign it through SetField, which sets the has-bit with the value; that is what tells a chosen
  // mode 0 from a mode never set.
  uint32_t mode = 0;
};

struct GameAudioModeRes final : AccessMessage<GameAudioModeRes> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.GameAudioModeRes";
  std::span<const FieldTableRow> GetFieldTable() const override;

  // Separate from AccessHead::result, which is signed and travels in the frame's head; this one is
  // part of the command's own reply message.
  uint32_t result = 0;
};

// The own position (0x12B).
struct GameReportReq final : AccessMessage<GameReportReq> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.GameReportReq";
  std::span<const FieldTableRow> GetFieldTable() const override;

  // Signed, so positions on either side of the origin can be sent.
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;
  // Unsigned, unlike the coordinates: a negative number stored here would turn into a very large
  // range, -1 into 4294967295.
  uint32_t range = 0;
};

struct GameReportRes final : AccessMessage<GameReportRes> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.GameReportRes";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t result = 0;
};

// Changes the type of a room already entered (0x7B9); on entering, the type goes in
// CreateRoomAndInReq::room_type instead.
struct ChangeRoomTypeReq final : AccessMessage<ChangeRoomTypeReq> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.ChangeRoomTypeReq";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t room_type = 0;
  uint32_t value = 0;
};

// Answers with a result only and does not repeat the room type, so the caller has to remember
// which type it asked for.
struct ChangeRoomTypeRes final : AccessMessage<ChangeRoomTypeRes> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.ChangeRoomTypeRes";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t result = 0;
};

// An entry of a route list.
struct AudioUserInfo final : AccessMessage<AudioUserInfo> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.AudioUserInfo";
  std::span<const FieldTableRow> GetFieldTable() const override;

  // The account the entry is about; the entry carries it itself, so it does not depend on its
  // position in the list.
  uint64_t uin = 0;
  uint32_t value = 0;
  uint32_t value3 = 0;
};

// The server audio route (0x187).
struct C2SAudioBanOrOnReq final : AccessMessage<C2SAudioBanOrOnReq> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.C2SAudioBanOrOnReq";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint64_t src_account = 0;
  uint32_t cover_flag = 0;
  // Receiving and sending have separate lists of the same entry type, so an account that is to
  // appear in both needs an entry in each.
  RepeatedPtrField<AudioUserInfo> recv_list;
  uint32_t opr_all = 0;
  uint32_t send_flag = 0;
  RepeatedPtrField<AudioUserInfo> send_list;
  uint32_t send_all_flag = 0;
};

struct C2SAudioBanOrOnRes final : AccessMessage<C2SAudioBanOrOnRes> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.C2SAudioBanOrOnRes";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t result = 0;
};

// Unlike its reply, this message does not override IsInitialized, so the required-field rule for
// the team id applies to the reply alone.
struct C2SAudioModTeamReq final : AccessMessage<C2SAudioModTeamReq> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.C2SAudioModTeamReq";
  std::span<const FieldTableRow> GetFieldTable() const override;

  // Converting a negative int32_t to this type extends the sign: -1 becomes 0xFFFFFFFFFFFFFFFF,
  // not 0x00000000FFFFFFFF. The lower 32 bits give the original value back.
  uint64_t team_id = 0;  // a signed 32-bit value widened to 64 bits
};

// The team reply (0x388); its team id is required.
struct C2SAudioModTeamRes final : AccessMessage<C2SAudioModTeamRes> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.C2SAudioModTeamRes";
  std::span<const FieldTableRow> GetFieldTable() const override;
  bool IsInitialized() const override { return HasField(1); }

  uint64_t team_id = 0;
};

}  // namespace nsvyra::im::groupvideo::access
