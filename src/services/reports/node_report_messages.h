// The node report as it travels to the gateway: one serialised `node_report` (package
// nsvyra.av.plinth.node.report) with the basic and room info, the node paths of the visit and
// the transport and media sections of the quality accumulators. The node report fills it; the
// library never parses it.
//
// Every path message has one layout: field 1 the path id, then one time (ms since 1970) per
// node in the path's node order, then one result code per node in the same order.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/message/message_lite.h"
#include "platform/message/repeated_field.h"
#include "services/reports/report_message.h"

namespace nsvyra::av::plinth::node::report {

// Like the other messages here, this type passes itself to ReportMessage and supplies two things:
// its full type name and a table tying members to field numbers and types. A new member therefore
// needs a table row as well as a declaration, as kPathMessageRows shows for the paths.
struct basic_info final : ReportMessage<basic_info> {
  static constexpr std::string_view kTypeName = "nsvyra.av.plinth.node.report.basic_info";
  std::span<const FieldTableRow> GetFieldTable() const override;

  std::string sdk_version_s;
  uint32_t sdk_version_i = 0;
  std::string device_name;
  uint32_t os_type = 0;
  std::string os_version;
  uint32_t cpu_score = 0;
  uint32_t host_app_id = 0;
  uint32_t app_id_ext = 0;
  uint32_t account_type = 0;
  std::string identifier;
  uint64_t short_id = 0;
  std::string hardware;
  std::string app_version;
  std::string device_identifier;
  std::string package_name;
};

struct room_info final : ReportMessage<room_info> {
  static constexpr std::string_view kTypeName = "nsvyra.av.plinth.node.report.room_info";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t relation_type = 0;
  uint32_t app_room_id = 0;
  uint64_t ex_sdk_room_id = 0;
  uint32_t video_recv_mode = 0;
  uint32_t semi_arcv_id_cnt = 0;
  std::string semi_arcv_id_list;
  std::string apn;
  uint32_t ap_type = 0;
  uint32_t client_ip = 0;
  uint32_t client_port = 0;
  uint32_t int_svr_ip_cnt = 0;
  std::string int_svr_conn_info;
  uint32_t acc_type = 0;
  uint32_t connect_res = 0;
  uint32_t connect_type = 0;
  uint32_t failed_tcp_connect_cnt = 0;
  uint32_t failed_udp_connect_cnt = 0;
  uint32_t is_enable_udt = 0;
  uint32_t endpoint_cnt = 0;
};

// A path of N nodes.
template <class Derived, size_t N>
struct PathMessage : ReportMessage<Derived> {
  // The node count fixes the layout: adding a node moves the field number of each result code up
  // by one, because the codes start right after the times. With 2 nodes the codes begin at field
  // 4, with 3 at field 5.
  static constexpr size_t kNodes = N;
  static constexpr uint32_t kPathIdField = 1;
  // The slot counts from 0 and has to stay below N; slot N would give the number of the first
  // result code. In an 8-node path slot 0 is field 2 and slot 7 is field 9.
  static constexpr uint32_t TimeField(size_t slot) { return 2 + static_cast<uint32_t>(slot); }
  // The codes follow the N times: with 8 nodes slot 0 is field 10 and slot 7 is field 17, while
  // the 18-node path ends at field 37.
  static constexpr uint32_t RetCodeField(size_t slot) {
    return 2 + static_cast<uint32_t>(N + slot);
  }
  // Defined after the struct because it uses kPathMessageRows, which is built from pointers to
  // this struct's members.
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t path_id = 0;
  // The index is the node's place in the path's order, not its node number; times[k] and
  // ret_codes[k] describe the same node.
  std::array<uint64_t, N> times{};
  // A code of -1 is held as 4294967295, so a reader has to cast back to int32_t.
  std::array<uint32_t, N> ret_codes{};  // the signed codes as their 32-bit patterns
};

// One compile-time table per derived type and node count. The starts 2 and 2 + N repeat the
// arithmetic of TimeField and RetCodeField, so both places must change together. For 4 nodes this
// gives 1 + 4 + 4 = 9 rows, fields 1 to 9.
template <class Derived, size_t N>
inline constexpr auto kPathMessageRows =
    JoinRows(FieldTable({Field<&PathMessage<Derived, N>::path_id>(1, kUInt32)}),
             ElementRows<&PathMessage<Derived, N>::times>(2, kUInt64),
             ElementRows<&PathMessage<Derived, N>::ret_codes>(2 + N, kUInt32));

template <class Derived, size_t N>
std::span<const FieldTableRow> PathMessage<Derived, N>::GetFieldTable() const {
  // The table is a constant with static storage, so the returned span stays valid after the call.
  return kPathMessageRows<Derived, N>;
}

// A path type adds only its name and node count. Passing itself as the first template argument
// keeps paths of equal length distinct types, as with the two 4-node paths below.
struct path_start_context final : PathMessage<path_start_context, 8> {
  static constexpr std::string_view kTypeName = "nsvyra.av.plinth.node.report.path_start_context";
};
struct path_enter_room final : PathMessage<path_enter_room, 18> {
  static constexpr std::string_view kTypeName = "nsvyra.av.plinth.node.report.path_enter_room";
};
struct path_recv_fcvf final : PathMessage<path_recv_fcvf, 6> {
  static constexpr std::string_view kTypeName = "nsvyra.av.plinth.node.report.path_recv_fcvf";
};
struct path_notify_semi_arcv_id_list final : PathMessage<path_notify_semi_arcv_id_list, 4> {
  static constexpr std::string_view kTypeName =
      "nsvyra.av.plinth.node.report.path_notify_semi_arcv_id_list";
};
struct path_request_camera_view final : PathMessage<path_request_camera_view, 4> {
  static constexpr std::string_view kTypeName =
      "nsvyra.av.plinth.node.report.path_request_camera_view";
};
struct path_exit_room final : PathMessage<path_exit_room, 12> {
  static constexpr std::string_view kTypeName = "nsvyra.av.plinth.node.report.path_exit_room";
};
struct path_stop_context final : PathMessage<path_stop_context, 2> {
  static constexpr std::string_view kTypeName = "nsvyra.av.plinth.node.report.path_stop_context";
};

// AVQualityReport fills this section only when the mean of the non-zero speed samples is above 0.
// The values are means of samples taken while the latest speed was above 0.
struct udt_send_info final : ReportMessage<udt_send_info> {
  static constexpr std::string_view kTypeName = "nsvyra.av.plinth.node.report.udt_send_info";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t sendlossrateraw = 0;
  uint32_t sendlossrateresend = 0;
  uint32_t sendresendrate = 0;
  uint32_t sendavgrtt = 0;
  uint32_t sendunsenddata = 0;
  uint32_t sendavgcwnd = 0;
  uint32_t sendtotalspeed = 0;
  uint32_t senddropvideotick = 0;
  uint32_t sendskipframerate = 0;
};

// One entry stands for one encode channel whose total encoding time is not 0.
struct video_encode_info final : ReportMessage<video_encode_info> {
  static constexpr std::string_view kTypeName = "nsvyra.av.plinth.node.report.video_encode_info";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t enccapturefps = 0;
  uint32_t encbitrate = 0;
  uint32_t encfps = 0;
  uint64_t encresolution = 0;  // a distribution: byte k is bucket k's percentage
  uint32_t enctime = 0;
  // Needed to identify the entry: channels without encoding time are skipped, so the position in
  // the list is not the channel number.
  uint32_t channel_index = 0;  // 0 to 2
  uint32_t sendpkgstatus = 0;
  uint64_t enctotalintevaltime = 0;
};

struct video_send_info final : ReportMessage<video_send_info> {
  static constexpr std::string_view kTypeName = "nsvyra.av.plinth.node.report.video_send_info";
  std::span<const FieldTableRow> GetFieldTable() const override;

  udt_send_info udt_send;
  RepeatedPtrField<video_encode_info> video_encode;
};

// The first value is a mean of its samples; the other three hold the latest sample.
struct enter_room_info final : ReportMessage<enter_room_info> {
  static constexpr std::string_view kTypeName = "nsvyra.av.plinth.node.report.enter_room_info";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t iframefirstsequence = 0;
  uint32_t iframeelapserecv = 0;
  uint32_t iframeelapseoutput = 0;
  uint32_t iframedecodeflag = 0;
};

// Declared in field order 1 to 12, which is also the order of the receive statistics that fill it.
// LossRateRaw is a mean; the others are the latest sample.
struct udt_recv_info final : ReportMessage<udt_recv_info> {
  static constexpr std::string_view kTypeName = "nsvyra.av.plinth.node.report.udt_recv_info";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t LossRateRaw = 0;
  uint32_t LossRateResend = 0;
  uint32_t ResendRate = 0;
  // A maximum of 120 and a minimum of 35 are stored as 7864355; shift right by 16 for the maximum
  // and mask with 0xFFFF for the minimum.
  uint32_t P2PDelay = 0;  // maximum << 16 | minimum
  uint32_t HelloRtt = 0;
  uint32_t DelayConfig = 0;  // maximum << 16 | minimum
  uint32_t ChnClear = 0;
  uint32_t DropPkg = 0;
  uint32_t TimeStampErr = 0;
  uint32_t TotalPkg = 0;
  uint32_t LossPkg = 0;
  uint32_t FailPkg = 0;
};

struct video_decode_info final : ReportMessage<video_decode_info> {
  static constexpr std::string_view kTypeName = "nsvyra.av.plinth.node.report.video_decode_info";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t decbitrate = 0;
  // The sum of the samples times 10000, divided by dectime: 45 over a time of 3000 gives 150.
  uint32_t decfps = 0;
  uint64_t decresolution = 0;  // a distribution
  uint32_t decstuck = 0;
  uint32_t dectime = 0;
  uint32_t decdelay = 0;
};

// The sections are filled independently. video_decode stays unset for channel type 3 and for a
// channel without decoding time, while intevalTime is written in either case.
struct recv_info_by_channel final : ReportMessage<recv_info_by_channel> {
  static constexpr std::string_view kTypeName = "nsvyra.av.plinth.node.report.recv_info_by_channel";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t channeltype = 0;  // 0 to 3
  enter_room_info enter_room;
  udt_recv_info udt_recv;
  video_decode_info video_decode;
  uint32_t recv_pkg_status = 0;
  uint64_t intevalTime = 0;
};

struct video_recv_info final : ReportMessage<video_recv_info> {
  static constexpr std::string_view kTypeName = "nsvyra.av.plinth.node.report.video_recv_info";
  std::span<const FieldTableRow> GetFieldTable() const override;

  // A member can be listed with this field alone, when each of its channels was skipped.
  uint64_t shortid = 0;  // the remote member
  RepeatedPtrField<recv_info_by_channel> channels;
};

struct audio_send_info final : ReportMessage<audio_send_info> {
  static constexpr std::string_view kTypeName = "nsvyra.av.plinth.node.report.audio_send_info";
  std::span<const FieldTableRow> GetFieldTable() const override;

  // A mean over the non-zero samples only, so silent stretches do not lower it.
  uint32_t audiosendbitrate = 0;
  // 0 or 1; once set it stays 1 until the scalars are reset.
  uint32_t sending = 0;
  uint64_t audiosndtotalenctime = 0;  // ms
};

struct audio_recv_info final : ReportMessage<audio_recv_info> {
  static constexpr std::string_view kTypeName = "nsvyra.av.plinth.node.report.audio_recv_info";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t audiorcvbitrate = 0;
  uint32_t receiving = 0;
  uint64_t audiorcvtotaldectime = 0;  // ms
};

struct main_video_inteval_time final : ReportMessage<main_video_inteval_time> {
  static constexpr std::string_view kTypeName =
      "nsvyra.av.plinth.node.report.main_video_inteval_time";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint64_t field1 = 0;
  uint64_t field2 = 0;
  // Field 3, the one value of this message that AVQualityReport writes.
  uint32_t main_video_interval = 0;
};

struct av_not_sync_time final : ReportMessage<av_not_sync_time> {
  static constexpr std::string_view kTypeName = "nsvyra.av.plinth.node.report.av_not_sync_time";
  std::span<const FieldTableRow> GetFieldTable() const override;

  // A byte counts in half percents of notsynccount: 200 is the whole, 150 is three quarters.
  uint64_t notsynctimerate = 0;  // six bucket shares, one a byte
  uint32_t notsynccount = 0;
  uint32_t notsyncduration = 0;
};

struct av_audio_agc final : ReportMessage<av_audio_agc> {
  static constexpr std::string_view kTypeName = "nsvyra.av.plinth.node.report.av_audio_agc";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t field1 = 0;
  uint32_t field2 = 0;
  uint32_t field3 = 0;
};

struct ntp_info final : ReportMessage<ntp_info> {
  static constexpr std::string_view kTypeName = "nsvyra.av.plinth.node.report.ntp_info";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint64_t field1 = 0;
  uint32_t field2 = 0;
  uint32_t field3 = 0;
};

// The values arrive as one array of eight and are matched to these members by position, element k
// going to field k + 1.
struct av_audio_arq final : ReportMessage<av_audio_arq> {
  static constexpr std::string_view kTypeName = "nsvyra.av.plinth.node.report.av_audio_arq";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint64_t AudioArqBeforeLossRate = 0;
  uint64_t AudioArqAfterLossRate = 0;
  uint64_t AudioArqBeforeBitRate = 0;
  uint64_t AudioArqAfterBitRate = 0;
  uint64_t AudioArqMaxRequestCnt = 0;
  uint64_t AudioArqAvgRequestCnt = 0;
  uint64_t AudioArqMaxCostTime = 0;
  uint64_t AudioArqAvgCostTime = 0;
};

// Field numbers of the root.
enum NodeReportField : uint32_t {
  // A receiver tells sections apart by these numbers, so a number in use has to keep its meaning.
  // The order differs from the declarations above in one place: the camera-view path is 9, after
  // the exit and stop paths.
  kBasicInfoField = 1,
  kRoomInfoField = 2,
  kPathStartContextField = 3,
  kPathEnterRoomField = 4,
  kPathRecvFCVFField = 5,
  kPathNotifySemiARCVIdListField = 6,
  kPathExitRoomField = 7,
  kPathStopContextField = 8,
  kPathRequestCameraViewField = 9,
  kVideoSendInfoField = 10,
  kVideoRecvInfoField = 11,
  kAudioSendInfoField = 12,
  kAudioRecvInfoField = 13,
  kMainVideoIntevalTimeField = 14,
  kAvNotSyncTimeField = 15,
  kAvAudioAgcField = 16,
  kNtpInfoField = 17,
  kAvAudioArqField = 18,
};

// The single sections are held by value and so exist even when nothing filled them. Presence is
// carried by the has bit, which the filler sets with the matching NodeReportField number.
struct node_report final : ReportMessage<node_report> {
  static constexpr std::string_view kTypeName = "nsvyra.av.plinth.node.report.node_report";
  std::span<const FieldTableRow> GetFieldTable() const override;

  basic_info basic;
  room_info room;
  path_start_context start_context;
  path_enter_room enter_room;
  path_recv_fcvf recv_fcvf;
  path_notify_semi_arcv_id_list notify_semi_arcv_id_list;
  path_exit_room exit_room;
  path_stop_context stop_context;
  path_request_camera_view request_camera_view;
  video_send_info video_send;
  RepeatedPtrField<video_recv_info> video_recv;
  audio_send_info audio_send;
  audio_recv_info audio_recv;
  main_video_inteval_time main_video_inteval;
  av_not_sync_time not_sync_time;
  av_audio_agc audio_agc;
  RepeatedPtrField<ntp_info> ntp;
  av_audio_arq audio_arq;
};

}  // namespace nsvyra::av::plinth::node::report
