/*
 * Gives the small room commands and pushes their wire layout: one constant table per message,
 * returned by that message's GetFieldTable. These messages are not sent alone but sit in a field
 * of GroupVideoBodyReq or GroupVideoBodyRes, so the numbers here are local to each message and may
 * repeat freely between them. AudioUserInfo is one level deeper, as the entry type of both route
 * lists. The tables are constant with static storage, so the spans stay valid and can be shared.
 */
#include "room/messages/command_messages.h"

namespace nsvyra::im::groupvideo::access {
namespace {

// No row is marked as required and the message does not override IsInitialized, so a reader that
// needs both fields has to test them with HasField.
constexpr auto kS2CIpRedirectReqFields = FieldTable({
    Field<&S2CIpRedirectReq::text>(1, kString),
    Field<&S2CIpRedirectReq::value>(2, kUInt32),
});
constexpr auto kS2CIpRedirectResFields = FieldTable({
    Field<&S2CIpRedirectRes::result>(1, kUInt32),
});
constexpr auto kGameAudioModeReqFields = FieldTable({
    Field<&GameAudioModeReq::mode>(1, kUInt32),
});
constexpr auto kGameAudioModeResFields = FieldTable({
    Field<&GameAudioModeRes::result>(1, kUInt32),
});
// The coordinates are kInt32 and may be negative. Protobuf extends such a value to 64 bits before
// writing it, so x = -1 takes ten varint bytes where x = 1 takes one.
constexpr auto kGameReportReqFields = FieldTable({
    Field<&GameReportReq::x>(1, kInt32),
    Field<&GameReportReq::y>(2, kInt32),
    Field<&GameReportReq::z>(3, kInt32),
    Field<&GameReportReq::range>(4, kUInt32),
});
constexpr auto kGameReportResFields = FieldTable({
    Field<&GameReportRes::result>(1, kUInt32),
});
constexpr auto kChangeRoomTypeReqFields = FieldTable({
    Field<&ChangeRoomTypeReq::room_type>(1, kUInt32),
    Field<&ChangeRoomTypeReq::value>(2, kUInt32),
});
constexpr auto kChangeRoomTypeResFields = FieldTable({
    Field<&ChangeRoomTypeRes::result>(1, kUInt32),
});
// The account number needs the full 64 bits, so its kind is kUInt64 while the two values beside it
// are 32-bit.
constexpr auto kAudioUserInfoFields = FieldTable({
    Field<&AudioUserInfo::uin>(1, kUInt64),
    Field<&AudioUserInfo::value>(2, kUInt32),
    Field<&AudioUserInfo::value3>(3, kUInt32),
});
// Fields 3 and 6 are repeated: each AudioUserInfo entry is written with its own tag and length. In
// protobuf an empty list writes nothing, so the receiver cannot tell an empty list from one that
// was left out.
constexpr auto kC2SAudioBanOrOnReqFields = FieldTable({
    Field<&C2SAudioBanOrOnReq::src_account>(1, kUInt64),
    Field<&C2SAudioBanOrOnReq::cover_flag>(2, kUInt32),
    Repeated<&C2SAudioBanOrOnReq::recv_list>(3, kMessage),
    Field<&C2SAudioBanOrOnReq::opr_all>(4, kUInt32),
    Field<&C2SAudioBanOrOnReq::send_flag>(5, kUInt32),
    Repeated<&C2SAudioBanOrOnReq::send_list>(6, kMessage),
    Field<&C2SAudioBanOrOnReq::send_all_flag>(7, kUInt32),
});
constexpr auto kC2SAudioBanOrOnResFields = FieldTable({
    Field<&C2SAudioBanOrOnRes::result>(1, kUInt32),
});
// Unsigned 64-bit although the source value is a signed 32-bit one, so a negative team id goes out
// as its widened pattern in ten varint bytes.
constexpr auto kC2SAudioModTeamReqFields = FieldTable({
    Field<&C2SAudioModTeamReq::team_id>(1, kUInt64),
});
// IsInitialized of this message tests has-bit 1, so the number here and the one there belong
// together. The test is for presence, not value: a reply that carries team_id 0 passes, one
// without the field does not.
constexpr auto kC2SAudioModTeamResFields = FieldTable({
    Field<&C2SAudioModTeamRes::team_id>(1, kUInt64),
});

}  // namespace

std::span<const FieldTableRow> S2CIpRedirectReq::GetFieldTable() const {
  return kS2CIpRedirectReqFields;
}
std::span<const FieldTableRow> S2CIpRedirectRes::GetFieldTable() const {
  return kS2CIpRedirectResFields;
}
std::span<const FieldTableRow> GameAudioModeReq::GetFieldTable() const {
  return kGameAudioModeReqFields;
}
std::span<const FieldTableRow> GameAudioModeRes::GetFieldTable() const {
  return kGameAudioModeResFields;
}
std::span<const FieldTableRow> GameReportReq::GetFieldTable() const { return kGameReportReqFields; }
std::span<const FieldTableRow> GameReportRes::GetFieldTable() const { return kGameReportResFields; }
std::span<const FieldTableRow> ChangeRoomTypeReq::GetFieldTable() const {
  return kChangeRoomTypeReqFields;
}
std::span<const FieldTableRow> ChangeRoomTypeRes::GetFieldTable() const {
  return kChangeRoomTypeResFields;
}
std::span<const FieldTableRow> AudioUserInfo::GetFieldTable() const { return kAudioUserInfoFields; }
std::span<const FieldTableRow> C2SAudioBanOrOnReq::GetFieldTable() const {
  return kC2SAudioBanOrOnReqFields;
}
std::span<const FieldTableRow> C2SAudioBanOrOnRes::GetFieldTable() const {
  return kC2SAudioBanOrOnResFields;
}
std::span<const FieldTableRow> C2SAudioModTeamReq::GetFieldTable() const {
  return kC2SAudioModTeamReqFields;
}
std::span<const FieldTableRow> C2SAudioModTeamRes::GetFieldTable() const {
  return kC2SAudioModTeamResFields;
}

}  // namespace nsvyra::im::groupvideo::access
