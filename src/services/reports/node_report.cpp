/*
 * Builds one message about a room visit and hands its bytes to a sender. ReportPartRoom leads to
 * ReportPartRoomCur, which has ConvertToPBPartRoomCur fill the basic, room and path sections, adds
 * the quality figures when the visit has an entry, then serializes and sends. The paths are read
 * as copies, so the corrections made on the way, a sub-video that stands in for the first frame
 * and an exit filled in with the present time, reach the message and the log but not the record.
 */
#include "services/reports/node_report.h"

#include <array>
#include <initializer_list>
#include <iterator>
#include <utility>

#include "services/reports/host_app_version.h"
#include "services/reports/im_channel_report_sender.h"
#include "services/reports/node_record.h"
#include "services/reports/report_log.h"

namespace nsvyra::av {
namespace {

namespace pb = plinth::node::report;
using ull = unsigned long long;

constexpr char kReportTag[] = "AVNODEREPORT";
constexpr char kReportFunction[] = "nsvyra::av::AVNodeReportImpl::ReportPartRoomCur";
constexpr char kConvertFunction[] = "nsvyra::av::AVNodeReportImpl::ConvertToPBPartRoomCur";

// The nodes that the report reads or fills in.
constexpr uint32_t kNodeRequestEnterRoomStart = 10900;
constexpr uint32_t kNodeExitStart = 40000;
constexpr uint32_t kNodeExitRequestStart = 40100;
constexpr uint32_t kNodeExitRequestEnd = 40200;
constexpr uint32_t kNodeExitEnd = 49999;
constexpr uint32_t kNodeFirstFrameRendered = 20999;
constexpr uint32_t kNodeDiscardFirstFrame = 20400;
constexpr uint32_t kNodeSubVideoRendered = 23006;
// The first-frame node that each sub-video node stands for when the sub-video rendered first.
constexpr std::pair<uint32_t, uint32_t> kSubVideoStandsFor[] = {
    {20000, 23000}, {20100, 23003}, {20200, 23004}, {20300, 23005}, {20999, 23006}};

// Slot 0 is taken to be the start node of a path; a zero time there means that the path has not
// begun.
constexpr size_t kStartSlot = 0;
// Both ids must be in the spec table: the path pointer is used unchecked, and a negative slot
// would be cast to a huge index.
size_t SlotOf(uint32_t path, uint32_t node) {
  return static_cast<size_t>(FindPath(path)->SlotOf(node));
}

// The path in its message: the id, every node time, every result code; the node in
// `skip_slot` (if any) stays out.
template <class Message>
void FillPath(Message& message, const AVPathInfo& info, int skip_slot = -1) {
  SetField(message, Message::kPathIdField, message.path_id, info.path_id);
  for (size_t slot = 0; slot < Message::kNodes; ++slot) {
    // Field numbers are computed from the slot, so skipping one leaves a gap and does not shift
    // the fields after it.
    if (static_cast<int>(slot) == skip_slot) continue;
    SetField(message, Message::TimeField(slot), message.times[slot], info.nodes[slot].time);
    // A negative code goes out as its unsigned 32-bit pattern: -1 becomes 4294967295.
    SetField(message, Message::RetCodeField(slot), message.ret_codes[slot],
             static_cast<uint32_t>(info.nodes[slot].ret_code));
  }
}

}  // namespace

bool AVNodeReportImpl::GetInstance(AVScopePtr<AVNodeReportImpl>* out, SingletonPool& pool) {
  return pool.Get(SingletonSlot::kNodeReport, out, [&pool] {
    return MakeRef<AVNodeReportImpl>(
        AVNodeReportSources{pool, AVBasicInfoRecord::GetInstance(), AVRoomInfoRecord::GetInstance(),
                            &AVQualityReport::GetInstance(), &IMChannelReportSender(),
                            SystemClock(), *LogWriter::GetInstance()});
  });
}

// Copies the references and pointers, not what they lead to, so every source must outlive the
// reporter.
AVNodeReportImpl::AVNodeReportImpl(const AVNodeReportSources& sources) : sources_(sources) {}

void AVNodeReportImpl::ReportPartRoom(uint32_t app_id, const std::string& identifier) {
  ReportPartRoomCur(app_id, identifier);
}

void AVNodeReportImpl::ReportPartRoomCur(uint32_t app_id, const std::string& identifier) {
  LogWriter& log = sources_.log;
  ReportLog(log, kLogLevelInfo, kReportFunction, "=W=, AVNODEREPORT AVREPORT ReportPartRoomCur.");
  pb::node_report message;
  ConvertToPBPartRoomCur(&message);

  // Quality figures belong to a visit that entered (or tried to); a report without an entry
  // since the last reset carries none.
  bool with_quality = true;
  AVScopePtr<AVNodeRecordImpl> record;
  if (AVNodeRecordImpl::GetInstance(&record, sources_.pool)) {
    AVPathInfo enter;
    record->GetPathInfo(&enter, kPathEnterRoom, true);
    if (enter.nodes[kStartSlot].time == 0) {
      ReportLog(log, kLogLevelInfo, kReportFunction,
                "=W=, AVNODEREPORT AVREPORT ReportPartRoomCur. Not need to Report Quality data!");
      with_quality = false;
    }
  }
  if (with_quality && sources_.quality != nullptr) sources_.quality->ConvertPBQuality(&message);

  CBIBuffer bytes;
  const size_t size = message.ByteSizeByTable();
  // A failed write frees the buffer, so the emptiness test below stops a partly written report
  // from being sent. A message of size 0 skips both calls and ends at the same test.
  if (size != 0 && bytes.Resize(static_cast<uint32_t>(size)) != nullptr &&
      !message.SerializeWithCachedSizesToArray(bytes.data())) {
    bytes.Free();
  }
  if (bytes.empty()) {
    ReportLog(log, kLogLevelError, kReportFunction,
              "=W=, AVNODEREPORT AVREPORT ReportPartRoomCur failedly. seried_data == NULL.");
    return;
  }
  // Logged before the sender is called: SUCC tells of the serialized bytes, not of delivery.
  ReportLog(log, kLogLevelInfo, kReportFunction,
            "=W=, AVNODEREPORT AVREPORT ReportPartRoomCur. size = %d, SUCC!!!!!!",
            static_cast<int>(bytes.length()));
  if (sources_.sender != nullptr) {
    sources_.sender->SendQualityReport(app_id, identifier, kReportTypeNodeReport, bytes);
  }
}

void AVNodeReportImpl::ConvertToPBPartRoomCur(pb::node_report* message) {
  LogWriter& log = sources_.log;
  if (message == nullptr) {
    ReportLog(log, kLogLevelError, kConvertFunction,
              "=W=, AVNODEREPORT AVREPORT ConvertToPBPartRoomCur. input param error!");
    return;
  }
  pb::node_report& m = *message;

  const AVBasicInfo basic = sources_.basic_info.Get();
  pb::basic_info& b = m.basic;
  // SetField is given only the section, so the section's presence in the parent message has to be
  // marked separately.
  m.SetHasBit(pb::kBasicInfoField);
  // The number in each call must be that of the same member in the section's field table; the same
  // holds for the room calls below.
  SetField(b, 1, b.sdk_version_s, basic.sdk_version_s);
  SetField(b, 2, b.sdk_version_i, basic.sdk_version_i);
  SetField(b, 3, b.device_name, basic.device_name);
  SetField(b, 4, b.os_type, basic.os_type);
  SetField(b, 5, b.os_version, basic.os_version);
  SetField(b, 6, b.cpu_score, basic.cpu_score);
  SetField(b, 7, b.host_app_id, basic.host_app_id);
  SetField(b, 8, b.app_id_ext, basic.app_id_ext);
  SetField(b, 9, b.account_type, basic.account_type);
  SetField(b, 10, b.identifier, basic.identifier);
  SetField(b, 11, b.short_id, basic.short_id);
  SetField(b, 12, b.hardware, basic.hardware);
  // The one value of this section that does not come from the basic info record.
  SetField(b, 13, b.app_version, GetHostAppVersion());
  sources_.basic_info.PrintBasicInfo(kReportTag);

  const AVRoomInfo room = sources_.room_info.Get();
  pb::room_info& r = m.room;
  m.SetHasBit(pb::kRoomInfoField);
  SetField(r, 1, r.relation_type, room.relation_type);
  SetField(r, 2, r.app_room_id, room.app_room_id);
  SetField(r, 3, r.ex_sdk_room_id, room.ex_sdk_room_id);
  SetField(r, 4, r.video_recv_mode, room.video_recv_mode);
  SetField(r, 5, r.semi_arcv_id_cnt, room.semi_arcv_id_cnt);
  SetField(r, 6, r.semi_arcv_id_list, room.semi_arcv_id_list);
  SetField(r, 7, r.apn, room.apn);
  SetField(r, 8, r.ap_type, room.ap_type);
  SetField(r, 9, r.client_ip, room.client_ip);
  SetField(r, 10, r.client_port, room.client_port);
  SetField(r, 11, r.int_svr_ip_cnt, room.int_svr_ip_cnt);
  SetField(r, 12, r.int_svr_conn_info, room.int_svr_conn_info);
  SetField(r, 13, r.acc_type, room.acc_type);
  SetField(r, 14, r.connect_res, room.connect_res);
  SetField(r, 15, r.connect_type, room.connect_type);
  SetField(r, 16, r.failed_tcp_connect_cnt, room.failed_tcp_connect_cnt);
  SetField(r, 17, r.failed_udp_connect_cnt, room.failed_udp_connect_cnt);
  SetField(r, 18, r.is_enable_udt, room.is_enable_udt);
  SetField(r, 19, r.endpoint_cnt, room.endpoint_cnt);
  sources_.room_info.PrintRoomInfo(kReportTag);

  // Has to run before the summary below, which reads its times from the message; the first-frame
  // end found there may therefore be that of the sub-video.
  FillPaths(m);

  // What the log says of the visit, read back from the message. Reading marks the sections
  // present, as the message's accessors do: without a node record the enter, first-frame and
  // exit paths go out empty.
  for (uint32_t field : {pb::kBasicInfoField, pb::kRoomInfoField, pb::kPathEnterRoomField,
                         pb::kPathRecvFCVFField, pb::kPathExitRoomField}) {
    m.SetHasBit(field);
  }
  const uint64_t enter_start = m.enter_room.times[kStartSlot];
  const uint64_t first_frame_end =
      m.recv_fcvf.times[SlotOf(kPathRecvFCVF, kNodeFirstFrameRendered)];
  // Both values are unsigned, so the comparison keeps the difference from wrapping. An entry at
  // 1000 and a frame at 3500 log 2500; a frame time of 0, no frame rendered, logs nothing.
  if (first_frame_end > enter_start) {
    ReportLog(log, kLogLevelInfo, kConvertFunction,
              "=W=, ReportRoomPath: see first video frame = %llu ",
              static_cast<ull>(first_frame_end - enter_start));
  }
  ReportLog(
      log, kLogLevelInfo, kConvertFunction,
      "=W=, ReportRoomPath: enterroomtime = %llu, req_enterroomtime = %llu, "
      "req_exitroomtime = %llu, exitroomtime = %llu, approomid = %u, hostappid = %u, "
      "ostype = %u, sappversion = %s, sdkversion = %u, identifierstr = %s, shortid = %llu",
      static_cast<ull>(enter_start),
      static_cast<ull>(m.enter_room.times[SlotOf(kPathEnterRoom, kNodeRequestEnterRoomStart)]),
      static_cast<ull>(m.exit_room.times[SlotOf(kPathExitRoom, kNodeExitRequestEnd)]),
      static_cast<ull>(m.exit_room.times[SlotOf(kPathExitRoom, kNodeExitEnd)]), r.app_room_id,
      b.host_app_id, b.os_type, b.app_version.c_str(), b.sdk_version_i, b.identifier.c_str(),
      static_cast<ull>(b.short_id));
}

void AVNodeReportImpl::FillPaths(pb::node_report& m) {
  AVScopePtr<AVNodeRecordImpl> record;
  // Without a record no path section is filled here, and the exit is not given the present time
  // either.
  if (!AVNodeRecordImpl::GetInstance(&record, sources_.pool)) return;
  // Each read takes the record's lock on its own, so the paths are not one joint snapshot: a node
  // may be recorded between two reads. Starting from Fresh gives the info its path id even when
  // the record leaves it untouched.
  auto read = [&](uint32_t path) {
    AVPathInfo info = AVPathInfo::Fresh(path);
    record->GetPathInfo(&info, path, true);
    return info;
  };

  const AVPathInfo start_context = read(kPathStartContext);
  m.SetHasBit(pb::kPathStartContextField);
  FillPath(m.start_context, start_context);
  const AVPathInfo enter_room = read(kPathEnterRoom);
  m.SetHasBit(pb::kPathEnterRoomField);
  FillPath(m.enter_room, enter_room);

  // Not const, since CheckFirstFrame may overwrite nodes in it, which must happen before FillPath
  // copies it out. The sub-video path has no section of its own in the message.
  AVPathInfo first_frame = read(kPathRecvFCVF);
  CheckFirstFrame(first_frame, read(kPathSubVideo));
  m.SetHasBit(pb::kPathRecvFCVFField);
  FillPath(m.recv_fcvf, first_frame,
           static_cast<int>(SlotOf(kPathRecvFCVF, kNodeDiscardFirstFrame)));

  const AVPathInfo id_list = read(kPathNotifySemiARCVIdList);
  m.SetHasBit(pb::kPathNotifySemiARCVIdListField);
  FillPath(m.notify_semi_arcv_id_list, id_list);
  const AVPathInfo camera_view = read(kPathRequestCameraView);
  m.SetHasBit(pb::kPathRequestCameraViewField);
  FillPath(m.request_camera_view, camera_view);

  // A report at a failed entry has no exit: its exit path starts and ends at the report.
  AVPathInfo exit_room = read(kPathExitRoom);
  const uint64_t now = static_cast<uint64_t>(sources_.clock.WallMs());
  // With now at 9000 and no exit start, nodes 40000, 40100 and 40200 become 9000, and so does
  // 49999 if it is empty. For an exit that did start, only an empty 49999 is filled. Result codes
  // stay as read.
  if (exit_room.nodes[kStartSlot].time == 0) {
    for (uint32_t node : {kNodeExitStart, kNodeExitRequestStart, kNodeExitRequestEnd}) {
      exit_room.nodes[SlotOf(kPathExitRoom, node)].time = now;
    }
  }
  AVNodeInfo& exit_end = exit_room.nodes[SlotOf(kPathExitRoom, kNodeExitEnd)];
  if (exit_end.time == 0) exit_end.time = now;
  m.SetHasBit(pb::kPathExitRoomField);
  FillPath(m.exit_room, exit_room);

  const AVPathInfo stop_context = read(kPathStopContext);
  m.SetHasBit(pb::kPathStopContextField);
  FillPath(m.stop_context, stop_context);

  // Printed after all changes, so the log shows the corrected copies, the filled-in exit included.
  for (const AVPathInfo* info :
       std::initializer_list<const AVPathInfo*>{&start_context, &enter_room, &first_frame, &id_list,
                                                &camera_view, &exit_room, &stop_context}) {
    record->PrintPathInfo(*info, kReportTag);
  }
}

void AVNodeReportImpl::CheckFirstFrame(AVPathInfo& first_frame, const AVPathInfo& sub_video) {
  auto frame_node = [&](uint32_t node) -> AVNodeInfo& {
    return first_frame.nodes[SlotOf(kPathRecvFCVF, node)];
  };
  auto sub_time = [&](uint32_t node) { return sub_video.nodes[SlotOf(kPathSubVideo, node)].time; };
  const uint64_t frame_end = frame_node(kNodeFirstFrameRendered).time;
  const uint64_t sub_render = sub_time(kNodeSubVideoRendered);
  // The sub-video takes over only with a strictly earlier render, or when the first frame has no
  // render time at all. With its render at 5000, a frame end of 0 or 5200 gives way, while 5000 or
  // 4800 stays; a sub-video render time of 0 never takes over.
  const bool take_over = sub_render != 0 && (frame_end == 0 || sub_render < frame_end);
  if (!take_over) return;
  // Whole nodes are copied, time and code, even where the sub-video node is empty, so the two
  // paths are not mixed within these five. Frame node 20400 has no pair and keeps its own value.
  for (const auto& [frame, sub] : kSubVideoStandsFor) {
    frame_node(frame) = sub_video.nodes[SlotOf(kPathSubVideo, sub)];
  }
  // The durations read from the record belong to the times just replaced.
  ComputeDurations(*FindPath(kPathRecvFCVF), first_frame);
  // The sub-video times that were taken, in the order of the pairs.
  std::array<unsigned long long, std::size(kSubVideoStandsFor)> taken{};
  // The log text below names these values by position, so reordering the pairs would put them
  // under the wrong names.
  for (size_t i = 0; i < taken.size(); ++i) taken[i] = sub_time(kSubVideoStandsFor[i].second);
  ReportLog(sources_.log, kLogLevelInfo, "nsvyra::av::AVNodeReportImpl::CheckFirstFrame",
            "=W=, checkFirstFrame path_info_sub_video_  start= %llu, start_recv_data = %llu, "
            "start_send_pkg_to_dec = %llu, start_dec_first_frame_success = %llu, "
            "start_do_render = %llu, ",
            taken[0], taken[1], taken[2], taken[3], taken[4]);
}

}  // namespace nsvyra::av
