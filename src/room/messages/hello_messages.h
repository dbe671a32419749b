// The hello (0x115 / 0x116): the client's figures of the last period with its audio and video
// report blocks, and the reply with the server's view of the uplink and, at times, a new room
// key.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "room/messages/access_message.h"

namespace nsvyra::im::groupvideo::access {

// One per-stream entry of the audio report.
struct ChannelInfo final : AccessMessage<ChannelInfo> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.ChannelInfo";
  std::span<const FieldTableRow> GetFieldTable() const override;

  std::array<uint32_t, 18> values{};  // fields 1 to 18
};

// The session's audio statistics in the hello.
struct AudioReportState final : AccessMessage<AudioReportState> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.AudioReportState";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t expected_packets = 0;
  uint32_t received_packets = 0;
  uint32_t arq_extra = 0;
  uint32_t word4 = 0;
  uint32_t arq = 0;
  uint32_t receive_bitrate = 0;
  uint32_t jitter = 0;
  uint32_t send_state = 0;  // 1 sending, 3 not sending
  uint32_t score1 = 0;
  uint32_t score2 = 0;
  RepeatedPtrField<ChannelInfo> channels;
  uint32_t send_bitrate = 0;
  uint32_t send_packet_bitrate = 0;
  uint32_t engine_flags = 0;
  uint32_t engine_value7 = 0;
  uint32_t engine_value8 = 0;
  uint32_t engine_value10 = 0;
  std::array<uint32_t, 12> values{};  // fields 18 to 29
};

// Three figures of the uplink.
struct VideoReportState final : AccessMessage<VideoReportState> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.VideoReportState";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t value1 = 0;
  uint32_t value2 = 0;
  uint32_t value3 = 0;
  uint32_t uplink_loss = 0;
  std::array<uint32_t, 4> values{};  // fields 11 to 14
  uint32_t total_count = 0;
  uint32_t real_count = 0;
};

struct NTPInfo final : AccessMessage<NTPInfo> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.NTPInfo";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint64_t value1 = 0;
  uint32_t value2 = 0;
  uint32_t value3 = 0;
};

// The hello (0x115).
struct LostDataUploadReq final : AccessMessage<LostDataUploadReq> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.LostDataUploadReq";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t previous_wall = 0;  // field 3 of the previous hello
  uint32_t previous_tick = 0;  // field 4 of the previous hello
  uint32_t wall_ms = 0;        // wall-clock milliseconds, low 32 bits
  uint32_t tick_ms = 0;        // millisecond tick, low 32 bits
  uint32_t packets_received = 0;
  uint32_t packets_expected = 0;
  uint32_t bytes_received = 0;
  uint32_t rtt_ms = 0;
  uint32_t value9 = 0;
  uint32_t value10 = 0;
  uint32_t value11 = 0;
  uint32_t downlink_loss_percent = 0;
  uint32_t status_flags = 0;
  uint32_t cpu_mhz = 0;
  uint32_t process_cpu = 0;  // hundredths of a percent
  uint32_t system_cpu = 0;   // hundredths of a percent
  uint32_t value17 = 0;
  uint32_t udt_send_second = 0;
  uint32_t udt_send_third = 0;
  uint32_t udt_send_loss = 0;
  uint32_t udt_recv_second = 0;
  uint32_t udt_recv_third = 0;
  uint32_t udt_recv_loss = 0;
  uint32_t value24 = 0;
  uint32_t value25 = 0;
  AudioReportState audio;
  VideoReportState video;
  uint32_t estimated_rate = 0;
  uint32_t send_rate_kbps = 0;
  uint32_t value30 = 0;
  int32_t value32 = 0;
  uint32_t value33 = 0;
  uint32_t value34 = 0;
  RepeatedPtrField<NTPInfo> ntp;
  uint32_t value36 = 0;
  uint32_t value37 = 0;
  uint32_t value38 = 0;
  uint32_t detector_state = 0;
};

struct ReportRes final : AccessMessage<ReportRes> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.ReportRes";
  std::span<const FieldTableRow> GetFieldTable() const override;

  std::array<uint32_t, 7> values{};  // fields 1 to 7
};

// The hello reply (0x116).
struct LostDataUploadRes final : AccessMessage<LostDataUploadRes> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.LostDataUploadRes";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t uplink_loss = 0;
  std::string room_key;  // a new room key
  uint32_t uplink_second = 0;
  RepeatedPtrField<ReportRes> reports;
  uint32_t value5 = 0;
  uint32_t address = 0;
  uint32_t room_type = 0;
};

}  // namespace nsvyra::im::groupvideo::access
