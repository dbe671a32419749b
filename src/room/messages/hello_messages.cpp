/*
 * Gives the hello and its reply their wire layout. LostDataUploadReq is the root of the request:
 * it nests one audio state, one video state and a list of NTPInfo, and the audio state in turn
 * holds a list of ChannelInfo. LostDataUploadRes is the root of the reply, with a list of
 * ReportRes. Both roots travel in field 3 of their body envelope. Each message returns its
 * constant table from GetFieldTable, and the nested ones are reached through the kMessage rows of
 * their parent.
 */
#include "room/messages/hello_messages.h"

namespace nsvyra::im::groupvideo::access {
namespace {

// The message is one run of numbered values: values[0] is field 1, values[1] is field 2 and so on.
// Reordering the array therefore changes the meaning on the wire.
constexpr auto kChannelInfoFields = JoinRows(ElementRows<&ChannelInfo::values>(1, kUInt32));
// The computed run begins right after the last named row and closes the table, so a longer array
// would take new numbers from the end without meeting another row. Channels in field 11 are
// repeated, one ChannelInfo message per entry.
constexpr auto kAudioReportStateFields =
    JoinRows(FieldTable({
                 Field<&AudioReportState::expected_packets>(1, kUInt32),
                 Field<&AudioReportState::received_packets>(2, kUInt32),
                 Field<&AudioReportState::arq_extra>(3, kUInt32),
                 Field<&AudioReportState::word4>(4, kUInt32),
                 Field<&AudioReportState::arq>(5, kUInt32),
                 Field<&AudioReportState::receive_bitrate>(6, kUInt32),
                 Field<&AudioReportState::jitter>(7, kUInt32),
                 Field<&AudioReportState::send_state>(8, kUInt32),
                 Field<&AudioReportState::score1>(9, kUInt32),
                 Field<&AudioReportState::score2>(10, kUInt32),
                 Repeated<&AudioReportState::channels>(11, kMessage),
                 Field<&AudioReportState::send_bitrate>(12, kUInt32),
                 Field<&AudioReportState::send_packet_bitrate>(13, kUInt32),
                 Field<&AudioReportState::engine_flags>(14, kUInt32),
                 Field<&AudioReportState::engine_value7>(15, kUInt32),
                 Field<&AudioReportState::engine_value8>(16, kUInt32),
                 Field<&AudioReportState::engine_value10>(17, kUInt32),
             }),
             ElementRows<&AudioReportState::values>(18, kUInt32));
// The run starts at 11 and the next named row is 15, which leaves room for four elements, fields
// 11 to 14. A fifth would claim 15, the number of total_count. Numbers 4 to 7, 9 and 10 have no
// row.
constexpr auto kVideoReportStateFields =
    JoinRows(FieldTable({
                 Field<&VideoReportState::value1>(1, kUInt32),
                 Field<&VideoReportState::value2>(2, kUInt32),
                 Field<&VideoReportState::value3>(3, kUInt32),
                 Field<&VideoReportState::uplink_loss>(8, kUInt32),
             }),
             ElementRows<&VideoReportState::values>(11, kUInt32),
             FieldTable({
                 Field<&VideoReportState::total_count>(15, kUInt32),
                 Field<&VideoReportState::real_count>(16, kUInt32),
             }));
// Only the first value is 64 bits wide; a value moved from there to one of the other two would
// lose its upper half.
constexpr auto kNTPInfoFields = FieldTable({
    Field<&NTPInfo::value1>(1, kUInt64),
    Field<&NTPInfo::value2>(2, kUInt32),
    Field<&NTPInfo::value3>(3, kUInt32),
});
// Numbers 31 and 39 have no row, so the list cannot be replaced by a plain count from 1 to 40.
// Field 32 is the one signed value. Fields 1 to 15 have a one-byte tag and later ones two: field
// 15 as a varint starts with 78, field 16 with 80 01. The wall and tick times are 32 bits wide, so
// a millisecond count in them wraps after 4294967296 ms, about 49.7 days, and differences have to
// be taken in unsigned arithmetic.
constexpr auto kLostDataUploadReqFields = FieldTable({
    Field<&LostDataUploadReq::previous_wall>(1, kUInt32),
    Field<&LostDataUploadReq::previous_tick>(2, kUInt32),
    Field<&LostDataUploadReq::wall_ms>(3, kUInt32),
    Field<&LostDataUploadReq::tick_ms>(4, kUInt32),
    Field<&LostDataUploadReq::packets_received>(5, kUInt32),
    Field<&LostDataUploadReq::packets_expected>(6, kUInt32),
    Field<&LostDataUploadReq::bytes_received>(7, kUInt32),
    Field<&LostDataUploadReq::rtt_ms>(8, kUInt32),
    Field<&LostDataUploadReq::value9>(9, kUInt32),
    Field<&LostDataUploadReq::value10>(10, kUInt32),
    Field<&LostDataUploadReq::value11>(11, kUInt32),
    Field<&LostDataUploadReq::downlink_loss_percent>(12, kUInt32),
    Field<&LostDataUploadReq::status_flags>(13, kUInt32),
    Field<&LostDataUploadReq::cpu_mhz>(14, kUInt32),
    Field<&LostDataUploadReq::process_cpu>(15, kUInt32),
    Field<&LostDataUploadReq::system_cpu>(16, kUInt32),
    Field<&LostDataUploadReq::value17>(17, kUInt32),
    Field<&LostDataUploadReq::udt_send_second>(18, kUInt32),
    Field<&LostDataUploadReq::udt_send_third>(19, kUInt32),
    Field<&LostDataUploadReq::udt_send_loss>(20, kUInt32),
    Field<&LostDataUploadReq::udt_recv_second>(21, kUInt32),
    Field<&LostDataUploadReq::udt_recv_third>(22, kUInt32),
    Field<&LostDataUploadReq::udt_recv_loss>(23, kUInt32),
    Field<&LostDataUploadReq::value24>(24, kUInt32),
    Field<&LostDataUploadReq::value25>(25, kUInt32),
    Field<&LostDataUploadReq::audio>(26, kMessage),
    Field<&LostDataUploadReq::video>(27, kMessage),
    Field<&LostDataUploadReq::estimated_rate>(28, kUInt32),
    Field<&LostDataUploadReq::send_rate_kbps>(29, kUInt32),
    Field<&LostDataUploadReq::value30>(30, kUInt32),
    Field<&LostDataUploadReq::value32>(32, kInt32),
    Field<&LostDataUploadReq::value33>(33, kUInt32),
    Field<&LostDataUploadReq::value34>(34, kUInt32),
    Repeated<&LostDataUploadReq::ntp>(35, kMessage),
    Field<&LostDataUploadReq::value36>(36, kUInt32),
    Field<&LostDataUploadReq::value37>(37, kUInt32),
    Field<&LostDataUploadReq::value38>(38, kUInt32),
    Field<&LostDataUploadReq::detector_state>(40, kUInt32),
});
// Built like ChannelInfo, with each array element as its own field from 1 upward. A reply can hold
// several of these messages, since field 4 of LostDataUploadRes is repeated.
constexpr auto kReportResFields = JoinRows(ElementRows<&ReportRes::values>(1, kUInt32));
// The room key is kBytes and may contain zero bytes, so use the string's size and never treat it
// as C text. Each field is optional on the wire, so an absent key shows up as an empty string and
// an absent number as its default; HasField tells that apart from a value that was sent.
constexpr auto kLostDataUploadResFields = FieldTable({
    Field<&LostDataUploadRes::uplink_loss>(1, kUInt32),
    Field<&LostDataUploadRes::room_key>(2, kBytes),
    Field<&LostDataUploadRes::uplink_second>(3, kUInt32),
    Repeated<&LostDataUploadRes::reports>(4, kMessage),
    Field<&LostDataUploadRes::value5>(5, kUInt32),
    Field<&LostDataUploadRes::address>(6, kUInt32),
    Field<&LostDataUploadRes::room_type>(7, kUInt32),
});

}  // namespace

std::span<const FieldTableRow> ChannelInfo::GetFieldTable() const { return kChannelInfoFields; }
std::span<const FieldTableRow> AudioReportState::GetFieldTable() const {
  return kAudioReportStateFields;
}
std::span<const FieldTableRow> VideoReportState::GetFieldTable() const {
  return kVideoReportStateFields;
}
std::span<const FieldTableRow> NTPInfo::GetFieldTable() const { return kNTPInfoFields; }
std::span<const FieldTableRow> LostDataUploadReq::GetFieldTable() const {
  return kLostDataUploadReqFields;
}
std::span<const FieldTableRow> ReportRes::GetFieldTable() const { return kReportResFields; }
std::span<const FieldTableRow> LostDataUploadRes::GetFieldTable() const {
  return kLostDataUploadResFields;
}

}  // namespace nsvyra::im::groupvideo::access
