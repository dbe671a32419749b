// The quality and reliable-UDP parameters that the server pushes (0x11B / 0x11C): the audio
// control block that becomes the media engine's audio parameters and the UDT parameter block.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "room/messages/access_message.h"

namespace nsvyra::im::groupvideo::access {

// The audio parameters that the server pushes.
struct AudioControl final : AccessMessage<AudioControl> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.AudioControl";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t format_a = 0;
  uint32_t codec = 0;
  uint32_t format_b = 0;
  uint32_t bitrate = 0;
  uint32_t packet_span = 0;
  uint32_t fec = 0;  // expected packet loss, 0 to 100
  uint32_t rs_m = 0;
  uint32_t rs_n = 0;
  uint32_t reserved_c = 0;
  uint32_t reserved_d = 0;
  bool aec = false;
  bool agc = false;
  bool ns = false;
  bool dtx = false;
  bool vad = false;
  bool fb = false;
  uint32_t jitter1 = 0;
  uint32_t jitter2 = 0;
  uint32_t jitter3 = 0;
  uint32_t jitter0 = 0;
  bool rs = false;
  uint32_t value22 = 0;
  bool flag23 = false;
  uint32_t k_threshold = 0;
  bool arq = false;
  uint32_t arq_mode = 0;  // its low byte
  uint32_t arq_variance = 0;
  uint32_t arq_average = 0;
  uint32_t arq_factor = 0;
  uint32_t arq_delay = 0;
  uint32_t arq_request_count = 0;
  uint32_t arq_hold_factor = 0;
  uint32_t arq_gap = 0;
  uint32_t arq_jitter_delay = 0;
};

// The reliable-UDP parameters that the server pushes.
struct UDTParam final : AccessMessage<UDTParam> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.UDTParam";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t sendq = 0;
  uint32_t min_resend = 0;
  uint32_t max_resend = 0;
  uint32_t rtt_delta = 0;
  uint32_t reget1 = 0;
  uint32_t reget2 = 0;
  uint32_t get_timeout = 0;
  uint32_t recvq = 0;
  uint32_t enable = 0;  // not 0 switches the reliable-UDP transport on
  uint32_t max_resend_cnt = 0;
  uint32_t timer_resend_cnt = 0;
  uint32_t congestion = 0;
  uint32_t cwnd_loss_rate = 0;
  uint32_t cwnd_down_factor = 0;
  uint64_t cwnd_up_table = 0;
  uint32_t cwnd_min = 0;
  uint32_t min_cwnd_max = 0;
  uint32_t rto_factor = 0;
  uint32_t out_delay = 0;
  uint32_t min_delay = 0;
  uint32_t mode = 0;
  uint32_t push_gop_n = 0;
  uint32_t congestion_len = 0;
  uint32_t cwnd_loss_rate_after_udt = 0;
  uint32_t recv_max_resend_cnt = 0;
  uint32_t scan_time = 0;
  uint32_t time_delta = 0;
  uint32_t min_loss_resend = 0;
  uint32_t resend_ctrl = 0;
  uint32_t change_range = 0;
  uint32_t change_val = 0;
  uint32_t ext_big = 0;
  uint32_t ext_small = 0;
  uint32_t jitt_factor = 0;
  uint32_t ex_wait_factor = 0;
  uint32_t step_factor = 0;
  uint32_t reset_tl_val = 0;
  uint32_t normal_delay = 0;
};

struct NetControl final : AccessMessage<NetControl> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.NetControl";
  std::span<const FieldTableRow> GetFieldTable() const override;

  UDTParam udt;
};

// Quality and UDT parameters (push 0x11B).
struct SelectAbilityReq final : AccessMessage<SelectAbilityReq> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.SelectAbilityReq";
  std::span<const FieldTableRow> GetFieldTable() const override;

  AudioControl audio;
  NetControl net;
};

struct SelectAbilityRes final : AccessMessage<SelectAbilityRes> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.SelectAbilityRes";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t result = 0;
};

}  // namespace nsvyra::im::groupvideo::access
