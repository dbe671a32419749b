#include "room/messages/room_query_messages.h"

namespace nsvyra::im::groupvideo::access {
namespace {

constexpr auto kAccountInfoFields = FieldTable({
    Field<&AccountInfo::value1>(1, kUInt64),
    Field<&AccountInfo::value2>(2, kUInt32),
    Field<&AccountInfo::value3>(3, kUInt32),
    Field<&AccountInfo::value4>(4, kUInt64),
    Field<&AccountInfo::value5>(5, kUInt32),
    Field<&AccountInfo::flag6>(6, kBool),
    Field<&AccountInfo::flag7>(7, kBool),
    Field<&AccountInfo::flag8>(8, kBool),
    Field<&AccountInfo::value9>(9, kUInt32),
});
constexpr auto kQueryRoomInfoReqFields = FieldTable({
    Field<&QueryRoomInfoReq::value1>(1, kUInt32),
});
constexpr auto kQueryRoomInfoResFields = FieldTable({
    Field<&QueryRoomInfoRes::value1>(1, kUInt32),
    Field<&QueryRoomInfoRes::value2>(2, kUInt32),
    Repeated<&QueryRoomInfoRes::accounts>(3, kMessage),
    Field<&QueryRoomInfoRes::value4>(4, kUInt32),
});
constexpr auto kS2CPushSpecUserlistReqFields = FieldTable({
    Repeated<&S2CPushSpecUserlistReq::accounts>(1, kMessage),
    Field<&S2CPushSpecUserlistReq::value2>(2, kUInt32),
    Field<&S2CPushSpecUserlistReq::value3>(3, kUInt32),
    Field<&S2CPushSpecUserlistReq::value4>(4, kUInt64),
});
constexpr auto kS2CPushSpecUserlistResFields = FieldTable({
    Field<&S2CPushSpecUserlistRes::result>(1, kUInt32),
});

}  // namespace

std::span<const FieldTableRow> AccountInfo::GetFieldTable() const { return kAccountInfoFields; }
std::span<const FieldTableRow> QueryRoomInfoReq::GetFieldTable() const {
  return kQueryRoomInfoReqFields;
}
std::span<const FieldTableRow> QueryRoomInfoRes::GetFieldTable() const {
  return kQueryRoomInfoResFields;
}
std::span<const FieldTableRow> S2CPushSpecUserlistReq::GetFieldTable() const {
  return kS2CPushSpecUserlistReqFields;
}
std::span<const FieldTableRow> S2CPushSpecUserlistRes::GetFieldTable() const {
  return kS2CPushSpecUserlistResFields;
}

}  // namespace nsvyra::im::groupvideo::access
