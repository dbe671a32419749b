// The plain records that the room signalling exchanges with the layers above: the member
// record, the hello's report blocks, the room quality record and the server audio route.
// The member record and the report blocks are reference-counted; the quality record and the
// route are values embedded in their owners, copied and compared as a whole. A record belongs
// to one thread at a time unless its owner guards it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/object/object.h"
#include "platform/object/record.h"
#include "platform/pack/bi_object.h"

// A member of the room, as the member list keeps it.
struct tagZUNUserInfo : bi_object {
  uint64_t u64Uin = 0;
  uint8_t cFlag = 0;  // state flags, as the member list defines them
  uint8_t second_flag = 0;
  uint32_t first_word = 0;
  uint32_t second_word = 0;

  // A field-by-field copy.
  AVScopePtr<tagZUNUserInfo> Copy() const {
    auto copy = MakeRef<tagZUNUserInfo>();
    copy->u64Uin = u64Uin;
    copy->cFlag = cFlag;
    copy->second_flag = second_flag;
    copy->first_word = first_word;
    copy->second_word = second_word;
    return copy;
  }
};

// The audio report block of the hello, filled by the session.
struct tagAudioReportState : tag_pt_obj {
  static constexpr size_t kChannelWords = 44;
  using ChannelEntry = std::array<uint32_t, kChannelWords>;

  std::array<uint32_t, 10> leading{};
  std::vector<ChannelEntry> channels;  // their number is the count the block carries
  std::array<uint32_t, 16> further{};
};

// The video report block of the hello: three figures of the uplink.
struct tagVideoReportState : tag_pt_obj {
  uint32_t uplink_loss = 0;
  uint32_t total_count = 0;
  uint32_t real_count = 0;
};

// One decoder of the room quality record.
struct AVRoomDecoderEntry {
  uint32_t codec = 0;
  uint32_t sample_rate = 0;
  uint32_t channels = 0;
  uint64_t uin = 0;
  // Retransmission figures: LossB, LossA, BitB, BitA, MaxCnt, AvgCnt, MaxCost, AvgCost,
  // ReqCnt, RcvCnt.
  std::array<uint32_t, 10> arq{};
  bool operator==(const AVRoomDecoderEntry&) const = default;
};

// The media part of the room quality record: the room object fills it; the room logic copies
// it along and never writes it.
struct AVRoomMediaInfo {
  uint32_t encoder_codec = 0;
  uint32_t encoder_bitrate = 0;
  uint32_t encoder_sample_rate = 0;
  uint32_t encoder_channels = 0;
  std::vector<AVRoomDecoderEntry> decoders;
  uint32_t decoder_count = 0;
  uint32_t audio_sample_rate = 0;
  uint32_t audio_channels = 0;
  uint32_t audio_codec = 0;
  uint32_t audio_bitrate = 0;
  uint8_t aec = 0;
  uint8_t ns = 0;
  uint8_t agc = 0;
  uint32_t vad = 0;
  uint32_t packet_span_ms = 0;
  uint32_t fec_n = 0;
  uint32_t fec_m = 0;
  uint32_t jitter_min = 0;
  uint32_t jitter_max_lower = 0;
  uint32_t jitter_max_upper = 0;
  uint32_t jitter_value3 = 0;
  uint8_t arq = 0;
  uint32_t audio_category = 0;
  uint32_t play_delay = 0;
  uint32_t device_jitter = 0;
  bool operator==(const AVRoomMediaInfo&) const = default;
};

// The room quality record: the room logic fills the network part after every hello, the room
// object the media part; the quality tips print both. A copy is whole, its decoder list
// included.
struct AVRoomEnterInfo {
  // Loss figures of the UDT sender and receiver above this are not taken.
  static constexpr uint32_t kMaxUdtLoss = 10000;

  uint64_t start_tick_ms = 0;
  uint64_t current_tick_ms = 0;
  uint16_t process_cpu = 0;  // hundredths of a percent
  uint16_t system_cpu = 0;
  uint32_t send_rate = 0;  // sent bytes of the interval >> 8
  uint16_t send_loss = 0;
  uint16_t send_udt_loss = 0;
  uint32_t send_packets = 0;
  uint16_t hello_reply_word = 0;
  uint32_t recv_rate = 0;
  uint16_t recv_udt_loss = 0;
  uint16_t recv_loss = 0;  // in 1/10000
  uint32_t recv_packets = 0;
  uint32_t loss_before_arq = 0;
  uint32_t server_ip = 0;
  uint16_t server_port = 0;
  uint32_t client_ip = 0;
  uint8_t tcp = 0;
  uint8_t server_flag = 0;
  uint16_t downlink_loss_percent = 0;
  uint16_t process_cpu_again = 0;
  uint16_t system_cpu_again = 0;
  uint32_t rtt_ms = 0;
  uint16_t send_mode = 0;
  uint16_t recv_mode = 0;
  uint16_t send_queue = 0;
  uint16_t recv_queue = 0;
  uint8_t udt_enabled = 0;
  AVRoomMediaInfo media;
  bool operator==(const AVRoomEnterInfo&) const = default;

  // A UDT loss figure replaces the stored one only below kMaxUdtLoss.
  void TakeSendUdtLoss(uint32_t loss) {
    if (loss < kMaxUdtLoss) send_udt_loss = static_cast<uint16_t>(loss);
  }
  void TakeRecvUdtLoss(uint32_t loss) {
    if (loss < kMaxUdtLoss) recv_udt_loss = static_cast<uint16_t>(loss);
  }
};

// One entry of a route list.
struct AudioRouteEntry {
  uint64_t account = 0;
  uint32_t kind = 0;
  bool operator==(const AudioRouteEntry&) const = default;
};

// The server audio route: whom this client hears and who hears it.
struct AudioRouteRecord {
  uint64_t uint64_src_account = 0;
  uint32_t cover_flag = 0;      // receive list kind: route type - 2 with a list, else 0
  uint32_t uint32_opr_all = 2;  // receive route type 1 or 2 without a list, else 0
  std::vector<AudioRouteEntry> recv_list;
  uint32_t uint32_send_flag = 0;      // send list kind: route type - 2 with a list, else 0
  uint32_t uint32_send_all_flag = 2;  // send route type 1 or 2 without a list, else 0
  std::vector<AudioRouteEntry> send_list;
  bool pending = false;      // the route still has to reach the server
  bool resend = false;       // carried over from an earlier room logic: send it again
  bool in_flight = false;    // a route command is on its way
  bool answer_owed = false;  // a carried-over route's caller still waits for an answer
  bool operator==(const AudioRouteRecord&) const = default;
};
