#include "services/reports/node_paths.h"

#include <cstdio>
#include <cstring>

namespace nsvyra::av {
namespace {

constexpr NodeRule kTimeSync = NodeRule::kTimeSync;
constexpr NodeRule kFills = NodeRule::kFillsCompanion;
constexpr NodeRule kTraced = NodeRule::kTraced;
constexpr NodeRule kPlain = NodeRule::kPlain;

constexpr NodeSpec kStartContextNodes[] = {
    {1000, "start", 0},
    {1100, "read_web_config_start", 1000},
    {1101, "send_update_cmd_start", 1100},
    {1102, "send_update_cmd_end", 1101},
    {1200, "process_updated_web_config_end", 1102},
    {1300, "net_channel_init_start", 1200},
    {1400, "net_channel_init_end", 1300},
    {1999, "end", 1400},
};
constexpr DurationSpec kStartContextDurations[] = {
    {1999, 1000}, {1200, 1100}, {1102, 1101}, {1400, 1300}};

constexpr NodeSpec kEnterRoomNodes[] = {
    {10000, "start", 0},
    {10100, "request_auth_key_and_int_svr_conn_info_start", 10000},
    {10101, "net_channel_send_app_cmd_start", 10100},
    {10102, "net_channel_send_app_cmd_end", 10101},
    {10200, "request_auth_key_and_int_svr_conn_info_end", 10100, kTimeSync, 10100},
    {10300, "init_dizid_core_start", 10200},
    {10400, "init_dizid_core_end", 10300},
    {10500, "init_audio_device_start", 10400},
    {10600, "init_audio_device_end", 10500},
    {10700, "init_video_device_start", 10600},
    {10800, "init_video_device_end", 10700},
    // Asking the room logic for the room needs only the started path: the app-server steps
    // before it may have been skipped.
    {10900, "request_enter_room_start", 0},
    {10901, "connect_start", 10900},
    {10902, "connect_end", 10901},
    {10903, "send_request_enter_room_cmd_start", 10902},
    {10904, "send_request_enter_room_cmd_end", 10903},
    {11000, "request_enter_room_end", 10900},
    {19999, "end", 10000},
};
constexpr DurationSpec kEnterRoomDurations[] = {
    {19999, 10000}, {10200, 10100}, {10102, 10101}, {10400, 10300}, {10600, 10500},
    {10800, 10700}, {11000, 10900}, {10902, 10901}, {10904, 10903},
};

// Without the reliable UDP transport no packet passes its receiver: the hand-over to the
// decoder then also stands for the first UDT packet.
constexpr NodeSpec kRecvFCVFNodes[] = {
    {20000, "start(recv_first_pkg)", 0},
    {20100, "recv_first_udt_pkg", 20000, kPlain, 0, nullptr, false},
    {20200, "send_first_pkg_to_dec", 20000, kFills, 20100},
    {20300, "decode_first_frame_end", 20200},
    {20400, "discard_first_frame", 20300, kPlain, 0, nullptr, false},
    {20999, "end(to_render)", 20300},
};
constexpr DurationSpec kRecvFCVFDurations[] = {
    {20999, 20000}, {20100, 20000, 0, false}, {20200, 20100, 20000},
    {20300, 20200}, {20400, 20300, 0, false}, {20999, 20300},
};

constexpr NodeSpec kNotifySemiARCVIdListNodes[] = {
    {21000, "start", 0},
    {21100, "shortid_to_id_start", 21000},
    {21200, "shortid_to_id_end", 21100},
    {21999, "end", 21000},
};
constexpr DurationSpec kNotifySemiARCVIdListDurations[] = {{21999, 21000}, {21200, 21100}};

constexpr NodeSpec kRequestCameraViewNodes[] = {
    {22000, "start", 0},
    {22100, "send_request_cmd_start", 22000},
    {22200, "send_request_cmd_end", 22100},
    {22999, "end", 22000},
};
constexpr DurationSpec kRequestCameraViewDurations[] = {{22999, 22000}, {22200, 22100}};

constexpr NodeSpec kSubVideoNodes[] = {
    {23000, "start", 0},
    {23001, "start_decode", 23000, kPlain, 0, nullptr, false},
    {23002, "start_encode", 23000, kPlain, 0, nullptr, false},
    {23003, "recv_data", 23000, kPlain, 0, nullptr, false},
    {23004, "send_first_pkg_to_dec", 23000, kTraced, 0, "AV_NODE_SUB_VIDEO_SEND_PKG_TO_DEC", false,
     false},
    {23005, "dec_first_frame", 23000, kTraced, 0, "AV_NODE_SUB_VIDEO_DECODE_FIRST_SUCCESS", false,
     false},
    {23006, "do_render", 23000, kTraced, 0, "AV_NODE_SUB_VIDEO_DO_RENDER", false, false},
    {23999, "end", 23000},
};
// The total runs to the rendering, not to the end node.
constexpr DurationSpec kSubVideoDurations[] = {
    {23006, 23000},           {23003, 23000, 0, false}, {23004, 23003, 0, false},
    {23005, 23004, 0, false}, {23006, 23005, 0, false},
};

constexpr NodeSpec kExitRoomNodes[] = {
    {40000, "start", 0},
    {40100, "request_exit_room_start", 40000},
    {40101, "send_request_exit_room_cmd_start", 40100},
    {40102, "send_request_exit_room_cmd_end", 40101},
    {40200, "request_exit_room_end", 40100},
    {40300, "uninit_audio_device_start", 40200},
    {40400, "uninit_audio_device_end", 40300},
    {40500, "uninit_video_device_start", 40400},
    {40600, "uninit_video_device_end", 40500},
    {40700, "uninit_dizid_core_start", 40600},
    {40800, "uninit_dizid_core_end", 40700},
    {49999, "end", 40000},
};
constexpr DurationSpec kExitRoomDurations[] = {{49999, 40000}, {40200, 40100}, {40102, 40101},
                                               {40400, 40300}, {40600, 40500}, {40800, 40700}};

constexpr NodeSpec kStopContextNodes[] = {{50000, "start", 0}, {59999, "end", 50000}};
constexpr DurationSpec kStopContextDurations[] = {{59999, 50000}};

constexpr PathSpec kPaths[] = {
    {kPathStartContext, "PathStartContext(1000)", kStartContextNodes, kStartContextDurations,
     "total = %4d, process_web_config = %4d(send_update_cmd = %4d) || net_channel_init = %4d", true,
     true, false},
    {kPathEnterRoom, "PathEnterRoom(10000)", kEnterRoomNodes, kEnterRoomDurations,
     "total = %4d, request_auth_key_and_int_svr_conn_info = %4d(net_channel_send_app_cmd = %4d), "
     "init_dizid_core = %4d, init_audio_device = %4d, init_video_device = %4d, "
     "request_enter_room = %4d(connect = %4d, send_request_enter_room_cmd = %4d)",
     true, true, true},
    {kPathRecvFCVF, "PathRecvFCVF(20000)", kRecvFCVFNodes, kRecvFCVFDurations,
     "total = %4d, From recv_first_pkg to recv_first_udt_pkg = %4d, From recv_first_udt_pkg to "
     "send_first_pkg_to_dec = %4d, From send_first_pkg_to_dec to decode_first_frame_end = %4d, "
     "From decode_first_frame_end to discard_first_frame = %4d, From decode_first_frame_end to "
     "send_first_frame_to_render = %4d",
     true, true, true},
    {kPathNotifySemiARCVIdList, "PathNotifySemiARCVIdList(21000)", kNotifySemiARCVIdListNodes,
     kNotifySemiARCVIdListDurations, "total = %4d, shortid_to_id = %4d", true, true, true},
    {kPathRequestCameraView, "PathRequestCameraView(22000)", kRequestCameraViewNodes,
     kRequestCameraViewDurations, "total = %4d, send_request_cmd = %4d", true, true, true},
    {kPathSubVideo, "PathSubVideo(23000)", kSubVideoNodes, kSubVideoDurations,
     "total = %4d, recv_data = %4d, send_first_pkg_to_dec = %4d, dec_first_frame = %4d, "
     "do_render = %4d",
     false, false, true},
    {kPathExitRoom, "PathExitRoom(40000)", kExitRoomNodes, kExitRoomDurations,
     "total = %4d, request_exit_room = %4d(send_request_exit_room_cmd = %4d), "
     "uninit_audio_device = %4d, uninit_video_device = %4d, uninit_dizid_core = %4d",
     true, true, true},
    {kPathStopContext, "PathStopContext(50000)", kStopContextNodes, kStopContextDurations,
     "total = %4d", true, true, false},
};

// The format with each "%4d" replaced by the next value.
std::string FormatDurations(const char* format, std::span<const int32_t> values) {
  std::string out;
  size_t next = 0;
  for (const char* p = format; *p != '\0';) {
    if (std::strncmp(p, "%4d", 3) == 0 && next < values.size()) {
      char number[16];
      std::snprintf(number, sizeof(number), "%4d", values[next++]);
      out += number;
      p += 3;
    } else {
      out += *p++;
    }
  }
  return out;
}

}  // namespace

int PathSpec::SlotOf(uint32_t node) const {
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].id == node) return static_cast<int>(i);
  }
  return -1;
}

AVPathInfo AVPathInfo::Fresh(uint32_t path_id) {
  AVPathInfo info;
  info.path_id = path_id;
  return info;
}

std::span<const PathSpec> NodePaths() { return kPaths; }

const PathSpec* FindPath(uint32_t path_id) {
  for (const PathSpec& spec : kPaths) {
    if (spec.id == path_id) return &spec;
  }
  return nullptr;
}

std::string PathName(uint32_t path_id) {
  if (const PathSpec* spec = FindPath(path_id)) return spec->name;
  char name[32];
  std::snprintf(name, sizeof(name), "PathUnknown(%d)", static_cast<int>(path_id));
  return name;
}

uint64_t NodeTime(const PathSpec& spec, const AVPathInfo& info, uint32_t node) {
  const int slot = spec.SlotOf(node);
  return slot < 0 ? 0 : info.nodes[static_cast<size_t>(slot)].time;
}

int32_t NodeTimeDifference(uint64_t a, uint64_t b) {
  if (a < b) return kDurationInvalid;
  return static_cast<int32_t>(static_cast<uint32_t>(a - b));
}

void ComputeDurations(const PathSpec& spec, AVPathInfo& info) {
  for (size_t i = 0; i < spec.durations.size(); ++i) {
    const DurationSpec& d = spec.durations[i];
    const uint64_t later = NodeTime(spec, info, d.later);
    int32_t value = NodeTimeDifference(later, NodeTime(spec, info, d.earlier));
    if (value == kDurationInvalid && d.fallback_earlier != 0) {
      value = NodeTimeDifference(later, NodeTime(spec, info, d.fallback_earlier));
    }
    info.durations[i] = value;
  }
}

std::array<std::string, 3> PathPrintout(const AVPathInfo& info, const char* tag) {
  const PathSpec* spec = FindPath(info.path_id);
  if (spec == nullptr) return {};

  bool invalid_time = false;
  for (size_t i = 0; i < spec->durations.size(); ++i) {
    if (spec->durations[i].tested && info.durations[i] == kDurationInvalid) invalid_time = true;
  }
  bool failed = false;
  for (size_t i = 0; i < spec->nodes.size(); ++i) {
    if (spec->nodes[i].ret_code_tested && info.nodes[i].ret_code != 0) failed = true;
  }
  const char* time_marker = invalid_time ? "INVALID TIME!!! " : "";
  const std::string head = std::string("AVNODERECORD ") + tag + " " + spec->name + ". ";

  std::string times = head + "Time. " + time_marker;
  std::string codes = head + "RetCode. " + (failed ? "ERROR" : "") + " -> ";
  bool first_time = true;
  for (size_t i = 0; i < spec->nodes.size(); ++i) {
    const NodeSpec& node = spec->nodes[i];
    if (node.in_time_line) {
      if (!first_time) times += ", ";
      times += std::string(node.label) + " = " + std::to_string(info.nodes[i].time);
      first_time = false;
    }
    if (i > 0) codes += ", ";
    codes += std::string(node.label) + " = " + std::to_string(info.nodes[i].ret_code);
  }
  times += ".";
  codes += ".";

  std::string consumed =
      head + "TimeConsuming. " + time_marker +
      FormatDurations(spec->durations_format,
                      std::span<const int32_t>(info.durations.data(), spec->durations.size()));
  if (spec->durations_line_closed) consumed += ".";
  return {times, consumed, codes};
}

}  // namespace nsvyra::av
