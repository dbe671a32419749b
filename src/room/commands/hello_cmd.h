// The hello (0x115, reply 0x116): every 2000 ms in the room it carries the client's traffic
// and quality figures, and its reply brings the server's view of the uplink, the room type
// and now and then a new room key. Sent as a PB frame with one try and without the post flag:
// the outcome arrives on the network thread, where the round trip is measured.
#pragma once

#include <cstdint>
#include <string>

#include "room/commands/cs_cmd_job.h"
#include "room/messages/access_body_codec.h"
#include "room/records/room_records.h"

namespace Cs0x115_0x116 {

inline constexpr uint16_t kSubCmd = 0x115;
inline constexpr uint32_t kTries = 1;
inline constexpr uint32_t kIntervalMs = 2000;

// One value per field of the request; fields 11 and 30 are filled by nobody.
struct tagDataSend : tagCsCmdDataSend {
  tagDataSend() {
    send_sub_command = kSubCmd;
    reply_sub_command = kSubCmd + 1;
    tries = kTries;
    interval_ms = kIntervalMs;
  }
  uint32_t entry_time_s = 0;              // 1
  uint32_t entry_tick_ms = 0;             // 2
  uint32_t time = 0;                      // 3
  uint32_t tick_ms = 0;                   // 4: the round trip is measured from it
  uint32_t packets_received = 0;          // 5
  uint32_t packets_expected = 0;          // 6
  uint32_t bytes_received = 0;            // 7
  uint32_t rtt_ms = 0;                    // 8
  uint32_t value11 = 0;                   // 11
  uint16_t downlink_loss_percent = 0;     // 12
  uint16_t status = 0;                    // 13
  uint32_t cpu_mhz = 0;                   // 14
  uint16_t process_cpu = 0;               // 15
  uint16_t system_cpu = 0;                // 16
  uint32_t udt_send_second = 0;           // 18
  uint32_t udt_send_third = 0;            // 19
  uint32_t udt_send_loss = 0;             // 20
  uint32_t udt_recv_second = 0;           // 21
  uint32_t udt_recv_third = 0;            // 22
  uint32_t udt_recv_loss = 0;             // 23
  AVScopePtr<tagAudioReportState> audio;  // 26
  uint32_t video_uplink_loss = 0;         // 27: its field 8
  uint32_t video_total = 0;               // 27: its field 15
  uint32_t video_real = 0;                // 27: its field 16
  uint32_t estimated_rate = 0;            // 28
  uint32_t bytes_sent = 0;                // 29 carries it x 8 / 2000
  uint32_t value30 = 0;                   // 30
  uint32_t detector_state = 0;            // 40
  uint32_t packets_sent = 0;              // kept, not sent
};

struct tagDataReply : tagCsCmdDataReply {
  tagDataReply() { reply_sub_command = kSubCmd + 1; }
  uint16_t uplink_loss = 0;
  bool has_key = false;
  std::string room_key;
  uint32_t reply_word = 0;
  uint32_t report_count = 0;
  uint32_t address = 0;
  uint32_t room_type = 0;
};

class CCmdCodec final
    : public nsvyra::im::groupvideo::access::AccessCmdCodecT<
          tagDataSend, tagDataReply, nsvyra::im::groupvideo::access::kLostDataUploadField> {
 public:
  // The extension of the frame head: the round trip and the first two words of the audio
  // block. Set on the record before it is sent.
  static void FillBodyExtension(tagDataSend& send);

 protected:
  bool WriteRequest(const tagDataSend& send,
                    nsvyra::im::groupvideo::access::GroupVideoBodyReq& body) override;
  bool ReadReply(const nsvyra::im::groupvideo::access::GroupVideoBodyRes& body,
                 tagDataReply& reply) override;
};

class IHelloCallback : public AVObject {
 public:
  virtual void OnHelloResult(int32_t result, tagDataSend* send, tagDataReply* reply) = 0;
};

// Sends every time it is asked, also while an earlier hello waits.
class CCsCmdJob final : public CZUNCsCmdJobT<tagDataSend, tagDataReply, IHelloCallback> {
 public:
  CCsCmdJob() : CZUNCsCmdJobT(/*repeatable=*/true) {}
  bool Send(tagDataSend* send, IHelloCallback* callback);

 protected:
  void Callback(int32_t result, tagDataSend* send, tagDataReply* reply) override;
};

}  // namespace Cs0x115_0x116
