/*
 * Gives the enter request and its reply their wire layout, each as a constant table returned by
 * GetFieldTable. Both messages travel in field 1 of their body envelope and nest an ability
 * message of their own, in field 1 of the request and field 10 of the reply.
 */
#include "room/messages/enter_messages.h"

namespace nsvyra::im::groupvideo::access {
namespace {

// Rows cover the whole schema, including fields the client leaves unset; with has-bits, an unset
// field is not written.
constexpr auto kCreateRoomAndInReqFields = FieldTable({
    Field<&CreateRoomAndInReq::ability>(1, kMessage),
    Field<&CreateRoomAndInReq::flag2>(2, kBool),
    Field<&CreateRoomAndInReq::value3>(3, kUInt32),
    Field<&CreateRoomAndInReq::value4>(4, kUInt64),
    Field<&CreateRoomAndInReq::value5>(5, kUInt32),
    Field<&CreateRoomAndInReq::request_kind>(6, kUInt32),
    Field<&CreateRoomAndInReq::value7>(7, kUInt32),
    Field<&CreateRoomAndInReq::team_id>(8, kUInt64),
    Field<&CreateRoomAndInReq::game_audio_mode>(9, kUInt32),
    Field<&CreateRoomAndInReq::flag10>(10, kBool),
    Field<&CreateRoomAndInReq::value11>(11, kUInt64),
    Field<&CreateRoomAndInReq::room_type>(12, kUInt32),
});
// Numbers 9 and 11 have no row. Fields 2 and 3 together form the 64-bit identity: room_id 5 with
// identity 1 gives 0x0000000100000005.
constexpr auto kCreateRoomAndInResFields = FieldTable({
    Field<&CreateRoomAndInRes::value1>(1, kUInt32),
    Field<&CreateRoomAndInRes::room_id>(2, kUInt32),
    Field<&CreateRoomAndInRes::identity>(3, kUInt32),
    Field<&CreateRoomAndInRes::context>(4, kUInt32),
    Field<&CreateRoomAndInRes::room_state>(5, kUInt32),
    Field<&CreateRoomAndInRes::value6>(6, kUInt32),
    Field<&CreateRoomAndInRes::value7>(7, kUInt32),
    Field<&CreateRoomAndInRes::flag8>(8, kBool),
    Field<&CreateRoomAndInRes::ability>(10, kMessage),
    Field<&CreateRoomAndInRes::server_flag>(12, kUInt32),
    Field<&CreateRoomAndInRes::client_ip>(13, kUInt32),
    Field<&CreateRoomAndInRes::room_type>(14, kUInt32),
});

}  // namespace

std::span<const FieldTableRow> CreateRoomAndInReq::GetFieldTable() const {
  return kCreateRoomAndInReqFields;
}
std::span<const FieldTableRow> CreateRoomAndInRes::GetFieldTable() const {
  return kCreateRoomAndInResFields;
}

}  // namespace nsvyra::im::groupvideo::access
