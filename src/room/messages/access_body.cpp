/*
 * Maps the members of the two body envelopes to protobuf field numbers, one constant table per
 * envelope, handed out through GetFieldTable. SerializeAccessBody and ParseAccessBody see an
 * envelope as a plain MessageLite, so these tables are what ties a command's field number to its
 * member. The tables have static storage, so the returned spans outlive any message and are shared
 * by all instances.
 */
#include "room/messages/access_body.h"

namespace nsvyra::im::groupvideo::access {
namespace {

// The numbers must agree with the field constants in access_body_codec.h. The codec sets the
// has-bit by number, so a mismatch would mark one field present while the command's message sits
// under another.
constexpr auto kGroupVideoBodyReqFields = FieldTable({
    Field<&GroupVideoBodyReq::create_room_and_in>(1, kMessage),
    Field<&GroupVideoBodyReq::lost_data_upload>(3, kMessage),
    Field<&GroupVideoBodyReq::select_ability>(4, kMessage),
    Field<&GroupVideoBodyReq::change_ability>(5, kMessage),
    Field<&GroupVideoBodyReq::query_room_info>(10, kMessage),
    Field<&GroupVideoBodyReq::ip_redirect>(16, kMessage),
    Field<&GroupVideoBodyReq::push_spec_userlist>(24, kMessage),
    Field<&GroupVideoBodyReq::game_audio_mode>(33, kMessage),
    Field<&GroupVideoBodyReq::game_report>(34, kMessage),
    Field<&GroupVideoBodyReq::change_room_type>(35, kMessage),
    Field<&GroupVideoBodyReq::audio_ban_or_on>(36, kMessage),
    Field<&GroupVideoBodyReq::audio_mod_team>(38, kMessage),
});
// Numbered like the request table, because AccessCmdCodecT uses a single kField for both
// directions. GroupVideoBodyRes::IsInitialized also spells out 38, so that number has to change in
// both places.
constexpr auto kGroupVideoBodyResFields = FieldTable({
    Field<&GroupVideoBodyRes::create_room_and_in>(1, kMessage),
    Field<&GroupVideoBodyRes::lost_data_upload>(3, kMessage),
    Field<&GroupVideoBodyRes::select_ability>(4, kMessage),
    Field<&GroupVideoBodyRes::change_ability>(5, kMessage),
    Field<&GroupVideoBodyRes::query_room_info>(10, kMessage),
    Field<&GroupVideoBodyRes::ip_redirect>(16, kMessage),
    Field<&GroupVideoBodyRes::push_spec_userlist>(24, kMessage),
    Field<&GroupVideoBodyRes::game_audio_mode>(33, kMessage),
    Field<&GroupVideoBodyRes::game_report>(34, kMessage),
    Field<&GroupVideoBodyRes::change_room_type>(35, kMessage),
    Field<&GroupVideoBodyRes::audio_ban_or_on>(36, kMessage),
    Field<&GroupVideoBodyRes::audio_mod_team>(38, kMessage),
});

}  // namespace

std::span<const FieldTableRow> GroupVideoBodyReq::GetFieldTable() const {
  return kGroupVideoBodyReqFields;
}
std::span<const FieldTableRow> GroupVideoBodyRes::GetFieldTable() const {
  return kGroupVideoBodyResFields;
}

}  // namespace nsvyra::im::groupvideo::access
