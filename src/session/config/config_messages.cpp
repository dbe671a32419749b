/*
 * Ties each message of the configuration exchange to its wire description. One constexpr table per
 * message pairs field numbers and wire kinds with a way to reach the member, and the GetFieldTable
 * overrides at the end hand the tables to the message runtime. The tables are constants and hold
 * no message state; whether a field is present is tracked per message under the same field number.
 */
#include "session/config/config_messages.h"

namespace nsvyra::im::cs::longconn::putinfo {

namespace {

// Callers use these numbers as literals: makeHead marks 1, 2, 3, 4 and 7, and UnpackResponse tests
// 1, 5, 6 and 7. Renumbering a row means changing those calls as well, since nothing ties them
// together at compile time.
constexpr auto kHeadFields = FieldTable({
    Field<&PutinfoHead::type>(1, kEnum),
    Field<&PutinfoHead::request_param>(2, kUInt64),
    Field<&PutinfoHead::app_text>(3, kBytes),
    Field<&PutinfoHead::request_number>(4, kUInt64),
    Field<&PutinfoHead::result>(5, kUInt32),
    Field<&PutinfoHead::error_text>(6, kBytes),
    Field<&PutinfoHead::session_cookie>(7, kBytes),
});

// The numbers run from 1 to 11 without a gap, which makeBody relies on when it marks the whole
// message with SetAll(body, 11). A further row needs that count raised too.
constexpr auto kReportFields = FieldTable({
    Field<&CmdReportClientInfoReqBody::os_code>(1, kUInt32),
    Field<&CmdReportClientInfoReqBody::client_value>(2, kUInt32),
    Field<&CmdReportClientInfoReqBody::constant>(3, kUInt32),
    Field<&CmdReportClientInfoReqBody::app_version>(4, kBytes),
    Field<&CmdReportClientInfoReqBody::device_name>(5, kBytes),
    Field<&CmdReportClientInfoReqBody::hardware>(6, kMessage),
    Field<&CmdReportClientInfoReqBody::video>(7, kMessage),
    Field<&CmdReportClientInfoReqBody::os_family>(8, kBytes),
    Field<&CmdReportClientInfoReqBody::sdk_version>(9, kUInt32),
    Field<&CmdReportClientInfoReqBody::reserved>(10, kUInt32),
    Field<&CmdReportClientInfoReqBody::system_text>(11, kBytes),
});

// A pointer to member cannot name one element of an array, so each element gets its own accessor
// through the index. The cast is unchecked and holds only for rows in the table of
// AudioSwitchPointInfo.
template <size_t I>
void* FirstValue(MessageLite* m) {
  return &static_cast<AudioSwitchPointInfo*>(m)->first[I];
}
template <size_t I>
void* SecondValue(MessageLite* m) {
  return &static_cast<AudioSwitchPointInfo*>(m)->second[I];
}

// Numbers 5 and 11 are left out, so first[I] is field I + 1 but second[I] is field I + 7:
// second[3] is field 10.
constexpr auto kAudioPointFields = FieldTable({
    FieldTableRow{1, kUInt32, &FirstValue<0>, nullptr},
    FieldTableRow{2, kUInt32, &FirstValue<1>, nullptr},
    FieldTableRow{3, kUInt32, &FirstValue<2>, nullptr},
    FieldTableRow{4, kUInt32, &FirstValue<3>, nullptr},
    Field<&AudioSwitchPointInfo::first_text>(6, kBytes),
    FieldTableRow{7, kUInt32, &SecondValue<0>, nullptr},
    FieldTableRow{8, kUInt32, &SecondValue<1>, nullptr},
    FieldTableRow{9, kUInt32, &SecondValue<2>, nullptr},
    FieldTableRow{10, kUInt32, &SecondValue<3>, nullptr},
    Field<&AudioSwitchPointInfo::second_text>(12, kBytes),
});

constexpr auto kTransBufferFields = FieldTable({
    Field<&TransBuffer::type>(1, kUInt32),
    Field<&TransBuffer::content>(2, kBytes),
});

// Numbering starts at 2, and unpackToConfigSysSt tests presence by these numbers. The repeated row
// 9 is read by looping over its entries instead.
constexpr auto kConfigFields = FieldTable({
    Field<&CmdToClientConfigInfoRspBody::write_local_log>(2, kUInt32),
    Field<&CmdToClientConfigInfoRspBody::unused_text>(3, kBytes),
    Field<&CmdToClientConfigInfoRspBody::camera>(4, kMessage),
    Field<&CmdToClientConfigInfoRspBody::engine>(5, kMessage),
    Field<&CmdToClientConfigInfoRspBody::switch_bits>(6, kUInt64),
    Field<&CmdToClientConfigInfoRspBody::ptt>(7, kMessage),
    Field<&CmdToClientConfigInfoRspBody::audio_point>(8, kMessage),
    Repeated<&CmdToClientConfigInfoRspBody::trans_buffers>(9, kMessage),
    Field<&CmdToClientConfigInfoRspBody::net_level>(10, kMessage),
});

constexpr auto kReqBodyFields = FieldTable({
    Field<&ReqBody::head>(1, kMessage),
    Field<&ReqBody::body>(2, kMessage),
});

constexpr auto kRspBodyFields = FieldTable({
    Field<&RspBody::head>(1, kMessage),
    Field<&RspBody::body>(2, kMessage),
});

}  // namespace

// These are defined here because the tables are local to this file. The returned span points at
// static storage, so it outlives the message it was asked from.
std::span<const FieldTableRow> PutinfoHead::GetFieldTable() const { return kHeadFields; }
std::span<const FieldTableRow> CmdReportClientInfoReqBody::GetFieldTable() const {
  return kReportFields;
}
std::span<const FieldTableRow> AudioSwitchPointInfo::GetFieldTable() const {
  return kAudioPointFields;
}
std::span<const FieldTableRow> TransBuffer::GetFieldTable() const { return kTransBufferFields; }
std::span<const FieldTableRow> CmdToClientConfigInfoRspBody::GetFieldTable() const {
  return kConfigFields;
}
std::span<const FieldTableRow> ReqBody::GetFieldTable() const { return kReqBodyFields; }
std::span<const FieldTableRow> RspBody::GetFieldTable() const { return kRspBodyFields; }

}  // namespace nsvyra::im::cs::longconn::putinfo
