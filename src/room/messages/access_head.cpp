/*
 * Describes the wire layout of the frame head as constant field tables, from the small extension
 * messages up to the outer head. The nesting is GroupVideoHead around AccessHead, which in turn
 * holds SimpleBodyExt in field 31 and SimpleBodyRspExt in field 33. Each GetFieldTable returns a
 * view of its message's table, which has static storage and therefore never dangles. A member
 * without a row here has no field number and so no place on the wire.
 */
#include "room/messages/access_head.h"

namespace nsvyra::im::groupvideo::access {
namespace {

// Three separate optional fields rather than a repeated one, so each value has its own number and
// its own presence.
constexpr auto kSimpleBodyExtFields = FieldTable({
    Field<&SimpleBodyExt::first>(1, kUInt32),
    Field<&SimpleBodyExt::second>(2, kUInt32),
    Field<&SimpleBodyExt::third>(3, kUInt32),
});

// bytes1 is raw bytes, unlike a kString field: it may hold zero bytes, so its length comes from
// the string's size and not from a terminator.
constexpr auto kSimpleBodyCreateRoomAndInResFields = FieldTable({
    Field<&SimpleBodyCreateRoomAndInRes::bytes1>(1, kBytes),
    Field<&SimpleBodyCreateRoomAndInRes::value2>(2, kUInt64),
    Field<&SimpleBodyCreateRoomAndInRes::value3>(3, kUInt32),
});

constexpr auto kSimpleBodyRspExtFields = FieldTable({
    Field<&SimpleBodyRspExt::create_room_and_in>(1, kMessage),
});

// Three parts are joined so that the computed run sits in number order between 12 and 31. The run
// gives each array element its own field: values13_18[0] is field 13 and values13_18[5] is field
// 18. Numbers 10 and 19 to 30 have no row. The result is kInt32 because it is signed; a negative
// value, such as -1, takes ten varint bytes in protobuf.
constexpr auto kAccessHeadFields = JoinRows(FieldTable({
                                                Field<&AccessHead::sequence>(1, kUInt32),
                                                Field<&AccessHead::sub_command>(2, kUInt32),
                                                Field<&AccessHead::uin>(3, kUInt64),
                                                Field<&AccessHead::room_id>(4, kUInt32),
                                                Field<&AccessHead::context>(5, kUInt32),
                                                Field<&AccessHead::room_key>(6, kBytes),
                                                Field<&AccessHead::client_type>(7, kUInt32),
                                                Field<&AccessHead::client_version>(8, kUInt32),
                                                Field<&AccessHead::value9>(9, kUInt32),
                                                Field<&AccessHead::result>(11, kInt32),
                                                Field<&AccessHead::result_text>(12, kString),
                                            }),
                                            ElementRows<&AccessHead::values13_18>(13, kUInt32),
                                            FieldTable({
                                                Field<&AccessHead::body_extension>(31, kMessage),
                                                Field<&AccessHead::value32>(32, kUInt32),
                                                Field<&AccessHead::reply_extension>(33, kMessage),
                                            }));

// The version is an ordinary field with a default of 0, so a writer has to assign kVersion itself;
// the table does not supply it.
constexpr auto kGroupVideoHeadFields = FieldTable({
    Field<&GroupVideoHead::version>(1, kUInt32),
    Field<&GroupVideoHead::access>(2, kMessage),
});

}  // namespace

std::span<const FieldTableRow> SimpleBodyExt::GetFieldTable() const { return kSimpleBodyExtFields; }
std::span<const FieldTableRow> SimpleBodyCreateRoomAndInRes::GetFieldTable() const {
  return kSimpleBodyCreateRoomAndInResFields;
}
std::span<const FieldTableRow> SimpleBodyRspExt::GetFieldTable() const {
  return kSimpleBodyRspExtFields;
}
std::span<const FieldTableRow> AccessHead::GetFieldTable() const { return kAccessHeadFields; }
std::span<const FieldTableRow> GroupVideoHead::GetFieldTable() const {
  return kGroupVideoHeadFields;
}

}  // namespace nsvyra::im::groupvideo::access
