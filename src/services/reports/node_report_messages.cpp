/*
 * Lays out the report messages for serialization: a compile-time table per message ties each field
 * number to a member and a type, and GetFieldTable hands the table out. Number and type decide
 * what the receiver sees; member names are not sent, so a rename leaves the bytes alone, while a
 * changed number breaks the receiver. Nested sections appear as kMessage rows, and the node_report
 * table at the end ties the sections together.
 */
#include "services/reports/node_report_messages.h"

#include "platform/message/field_table.h"

namespace nsvyra::av::plinth::node::report {
namespace {

// Numbers 1 to 13 are the ones that ConvertToPBPartRoomCur passes to SetField; it leaves 14 and 15
// unset. Member and number must agree in both places, or the presence mark lands on another field.
constexpr auto kBasicInfoFields = FieldTable({
    Field<&basic_info::sdk_version_s>(1, kString),
    Field<&basic_info::sdk_version_i>(2, kUInt32),
    Field<&basic_info::device_name>(3, kString),
    Field<&basic_info::os_type>(4, kUInt32),
    Field<&basic_info::os_version>(5, kString),
    Field<&basic_info::cpu_score>(6, kUInt32),
    Field<&basic_info::host_app_id>(7, kUInt32),
    Field<&basic_info::app_id_ext>(8, kUInt32),
    Field<&basic_info::account_type>(9, kUInt32),
    Field<&basic_info::identifier>(10, kString),
    Field<&basic_info::short_id>(11, kUInt64),
    Field<&basic_info::hardware>(12, kString),
    Field<&basic_info::app_version>(13, kString),
    Field<&basic_info::device_identifier>(14, kString),
    Field<&basic_info::package_name>(15, kString),
});

// ConvertToPBPartRoomCur sets all nineteen. The client address goes as a 32-bit number, while the
// id list and the connection info go as text. In the Protocol Buffers wire format, numbers from 16
// up need a two-byte tag, so the last four rows cost a byte more each.
constexpr auto kRoomInfoFields = FieldTable({
    Field<&room_info::relation_type>(1, kUInt32),
    Field<&room_info::app_room_id>(2, kUInt32),
    Field<&room_info::ex_sdk_room_id>(3, kUInt64),
    Field<&room_info::video_recv_mode>(4, kUInt32),
    Field<&room_info::semi_arcv_id_cnt>(5, kUInt32),
    Field<&room_info::semi_arcv_id_list>(6, kString),
    Field<&room_info::apn>(7, kString),
    Field<&room_info::ap_type>(8, kUInt32),
    Field<&room_info::client_ip>(9, kUInt32),
    Field<&room_info::client_port>(10, kUInt32),
    Field<&room_info::int_svr_ip_cnt>(11, kUInt32),
    Field<&room_info::int_svr_conn_info>(12, kString),
    Field<&room_info::acc_type>(13, kUInt32),
    Field<&room_info::connect_res>(14, kUInt32),
    Field<&room_info::connect_type>(15, kUInt32),
    Field<&room_info::failed_tcp_connect_cnt>(16, kUInt32),
    Field<&room_info::failed_udp_connect_cnt>(17, kUInt32),
    Field<&room_info::is_enable_udt>(18, kUInt32),
    Field<&room_info::endpoint_cnt>(19, kUInt32),
});

// Every row is an unsigned 32-bit number, so a negative value has no place here.
constexpr auto kUdtSendInfoFields = FieldTable({
    Field<&udt_send_info::sendlossrateraw>(1, kUInt32),
    Field<&udt_send_info::sendlossrateresend>(2, kUInt32),
    Field<&udt_send_info::sendresendrate>(3, kUInt32),
    Field<&udt_send_info::sendavgrtt>(4, kUInt32),
    Field<&udt_send_info::sendunsenddata>(5, kUInt32),
    Field<&udt_send_info::sendavgcwnd>(6, kUInt32),
    Field<&udt_send_info::sendtotalspeed>(7, kUInt32),
    Field<&udt_send_info::senddropvideotick>(8, kUInt32),
    Field<&udt_send_info::sendskipframerate>(9, kUInt32),
});

// Rows 4 and 8 are 64-bit, the other six 32-bit; the type in a row has to keep to the width of its
// member.
constexpr auto kVideoEncodeInfoFields = FieldTable({
    Field<&video_encode_info::enccapturefps>(1, kUInt32),
    Field<&video_encode_info::encbitrate>(2, kUInt32),
    Field<&video_encode_info::encfps>(3, kUInt32),
    Field<&video_encode_info::encresolution>(4, kUInt64),
    Field<&video_encode_info::enctime>(5, kUInt32),
    Field<&video_encode_info::channel_index>(6, kUInt32),
    Field<&video_encode_info::sendpkgstatus>(7, kUInt32),
    Field<&video_encode_info::enctotalintevaltime>(8, kUInt64),
});

// One udt_send section, but any number of video_encode entries: Repeated marks a member that is a
// list, and an empty list puts nothing on the wire.
constexpr auto kVideoSendInfoFields = FieldTable({
    Field<&video_send_info::udt_send>(1, kMessage),
    Repeated<&video_send_info::video_encode>(2, kMessage),
});

// Not the layout of node_report::enter_room, which FillPath fills with a path id, times and result
// codes.
constexpr auto kEnterRoomInfoFields = FieldTable({
    Field<&enter_room_info::iframefirstsequence>(1, kUInt32),
    Field<&enter_room_info::iframeelapserecv>(2, kUInt32),
    Field<&enter_room_info::iframeelapseoutput>(3, kUInt32),
    Field<&enter_room_info::iframedecodeflag>(4, kUInt32),
});

// The members mix upper and lower case, which has no effect on the bytes, as a value is sent under
// its number.
constexpr auto kUdtRecvInfoFields = FieldTable({
    Field<&udt_recv_info::LossRateRaw>(1, kUInt32),
    Field<&udt_recv_info::LossRateResend>(2, kUInt32),
    Field<&udt_recv_info::ResendRate>(3, kUInt32),
    Field<&udt_recv_info::P2PDelay>(4, kUInt32),
    Field<&udt_recv_info::HelloRtt>(5, kUInt32),
    Field<&udt_recv_info::DelayConfig>(6, kUInt32),
    Field<&udt_recv_info::ChnClear>(7, kUInt32),
    Field<&udt_recv_info::DropPkg>(8, kUInt32),
    Field<&udt_recv_info::TimeStampErr>(9, kUInt32),
    Field<&udt_recv_info::TotalPkg>(10, kUInt32),
    Field<&udt_recv_info::LossPkg>(11, kUInt32),
    Field<&udt_recv_info::FailPkg>(12, kUInt32),
});

constexpr auto kVideoDecodeInfoFields = FieldTable({
    Field<&video_decode_info::decbitrate>(1, kUInt32),
    Field<&video_decode_info::decfps>(2, kUInt32),
    Field<&video_decode_info::decresolution>(3, kUInt64),
    Field<&video_decode_info::decstuck>(4, kUInt32),
    Field<&video_decode_info::dectime>(5, kUInt32),
    Field<&video_decode_info::decdelay>(6, kUInt32),
});

// Rows 2 to 4 are nested messages with presence of their own, so a channel can be sent without one
// of them.
constexpr auto kRecvInfoByChannelFields = FieldTable({
    Field<&recv_info_by_channel::channeltype>(1, kUInt32),
    Field<&recv_info_by_channel::enter_room>(2, kMessage),
    Field<&recv_info_by_channel::udt_recv>(3, kMessage),
    Field<&recv_info_by_channel::video_decode>(4, kMessage),
    Field<&recv_info_by_channel::recv_pkg_status>(5, kUInt32),
    Field<&recv_info_by_channel::intevalTime>(6, kUInt64),
});

// Lists nest two deep here, since node_report repeats video_recv and each entry repeats channels:
// two entries with three channels each make six channel messages.
constexpr auto kVideoRecvInfoFields = FieldTable({
    Field<&video_recv_info::shortid>(1, kUInt64),
    Repeated<&video_recv_info::channels>(2, kMessage),
});

// Has the same widths in the same order as the receive table below, 32, 32 and 64 bits, but with
// other members, so the two are not interchangeable.
constexpr auto kAudioSendInfoFields = FieldTable({
    Field<&audio_send_info::audiosendbitrate>(1, kUInt32),
    Field<&audio_send_info::sending>(2, kUInt32),
    Field<&audio_send_info::audiosndtotalenctime>(3, kUInt64),
});

constexpr auto kAudioRecvInfoFields = FieldTable({
    Field<&audio_recv_info::audiorcvbitrate>(1, kUInt32),
    Field<&audio_recv_info::receiving>(2, kUInt32),
    Field<&audio_recv_info::audiorcvtotaldectime>(3, kUInt64),
});

// The first two members are named after their numbers, so moving one to another number would leave
// a misleading name.
constexpr auto kMainVideoIntevalTimeFields = FieldTable({
    Field<&main_video_inteval_time::field1>(1, kUInt64),
    Field<&main_video_inteval_time::field2>(2, kUInt64),
    Field<&main_video_inteval_time::main_video_interval>(3, kUInt32),
});

constexpr auto kAvNotSyncTimeFields = FieldTable({
    Field<&av_not_sync_time::notsynctimerate>(1, kUInt64),
    Field<&av_not_sync_time::notsynccount>(2, kUInt32),
    Field<&av_not_sync_time::notsyncduration>(3, kUInt32),
});

constexpr auto kAvAudioAgcFields = FieldTable({
    Field<&av_audio_agc::field1>(1, kUInt32),
    Field<&av_audio_agc::field2>(2, kUInt32),
    Field<&av_audio_agc::field3>(3, kUInt32),
});

// Used as a list: node_report repeats this message, so each entry has its own three values.
constexpr auto kNtpInfoFields = FieldTable({
    Field<&ntp_info::field1>(1, kUInt64),
    Field<&ntp_info::field2>(2, kUInt32),
    Field<&ntp_info::field3>(3, kUInt32),
});

// All eight rows are 64-bit, the loss rates included, unlike the 32-bit loss rates of the udt
// tables.
constexpr auto kAvAudioArqFields = FieldTable({
    Field<&av_audio_arq::AudioArqBeforeLossRate>(1, kUInt64),
    Field<&av_audio_arq::AudioArqAfterLossRate>(2, kUInt64),
    Field<&av_audio_arq::AudioArqBeforeBitRate>(3, kUInt64),
    Field<&av_audio_arq::AudioArqAfterBitRate>(4, kUInt64),
    Field<&av_audio_arq::AudioArqMaxRequestCnt>(5, kUInt64),
    Field<&av_audio_arq::AudioArqAvgRequestCnt>(6, kUInt64),
    Field<&av_audio_arq::AudioArqMaxCostTime>(7, kUInt64),
    Field<&av_audio_arq::AudioArqAvgCostTime>(8, kUInt64),
});

// The numbers are named constants, the same ones that the report code passes to SetHasBit, so a
// section's presence mark and its row stay together. The sub-video path has no row, as its times
// travel inside recv_fcvf when it rendered first. Here video_recv and ntp are lists; every other
// section occurs at most once.
constexpr auto kNodeReportFields = FieldTable({
    Field<&node_report::basic>(kBasicInfoField, kMessage),
    Field<&node_report::room>(kRoomInfoField, kMessage),
    Field<&node_report::start_context>(kPathStartContextField, kMessage),
    Field<&node_report::enter_room>(kPathEnterRoomField, kMessage),
    Field<&node_report::recv_fcvf>(kPathRecvFCVFField, kMessage),
    Field<&node_report::notify_semi_arcv_id_list>(kPathNotifySemiARCVIdListField, kMessage),
    Field<&node_report::exit_room>(kPathExitRoomField, kMessage),
    Field<&node_report::stop_context>(kPathStopContextField, kMessage),
    Field<&node_report::request_camera_view>(kPathRequestCameraViewField, kMessage),
    Field<&node_report::video_send>(kVideoSendInfoField, kMessage),
    Repeated<&node_report::video_recv>(kVideoRecvInfoField, kMessage),
    Field<&node_report::audio_send>(kAudioSendInfoField, kMessage),
    Field<&node_report::audio_recv>(kAudioRecvInfoField, kMessage),
    Field<&node_report::main_video_inteval>(kMainVideoIntevalTimeField, kMessage),
    Field<&node_report::not_sync_time>(kAvNotSyncTimeField, kMessage),
    Field<&node_report::audio_agc>(kAvAudioAgcField, kMessage),
    Repeated<&node_report::ntp>(kNtpInfoField, kMessage),
    Field<&node_report::audio_arq>(kAvAudioArqField, kMessage),
});

}  // namespace

// Each accessor returns a view of a table with static storage: nothing is copied, and the span
// stays valid for the whole run. All return the same type, so pairing a message with the wrong
// table would still compile; keep class and table matched.
std::span<const FieldTableRow> basic_info::GetFieldTable() const { return kBasicInfoFields; }
std::span<const FieldTableRow> room_info::GetFieldTable() const { return kRoomInfoFields; }
std::span<const FieldTableRow> udt_send_info::GetFieldTable() const { return kUdtSendInfoFields; }
std::span<const FieldTableRow> video_encode_info::GetFieldTable() const {
  return kVideoEncodeInfoFields;
}
std::span<const FieldTableRow> video_send_info::GetFieldTable() const {
  return kVideoSendInfoFields;
}
std::span<const FieldTableRow> enter_room_info::GetFieldTable() const {
  return kEnterRoomInfoFields;
}
std::span<const FieldTableRow> udt_recv_info::GetFieldTable() const { return kUdtRecvInfoFields; }
std::span<const FieldTableRow> video_decode_info::GetFieldTable() const {
  return kVideoDecodeInfoFields;
}
std::span<const FieldTableRow> recv_info_by_channel::GetFieldTable() const {
  return kRecvInfoByChannelFields;
}
std::span<const FieldTableRow> video_recv_info::GetFieldTable() const {
  return kVideoRecvInfoFields;
}
std::span<const FieldTableRow> audio_send_info::GetFieldTable() const {
  return kAudioSendInfoFields;
}
std::span<const FieldTableRow> audio_recv_info::GetFieldTable() const {
  return kAudioRecvInfoFields;
}
std::span<const FieldTableRow> main_video_inteval_time::GetFieldTable() const {
  return kMainVideoIntevalTimeFields;
}
std::span<const FieldTableRow> av_not_sync_time::GetFieldTable() const {
  return kAvNotSyncTimeFields;
}
std::span<const FieldTableRow> av_audio_agc::GetFieldTable() const { return kAvAudioAgcFields; }
std::span<const FieldTableRow> ntp_info::GetFieldTable() const { return kNtpInfoFields; }
std::span<const FieldTableRow> av_audio_arq::GetFieldTable() const { return kAvAudioArqFields; }
// The outermost message: the kMessage rows of this table lead on to the tables of the nested ones.
std::span<const FieldTableRow> node_report::GetFieldTable() const { return kNodeReportFields; }

}  // namespace nsvyra::av::plinth::node::report
