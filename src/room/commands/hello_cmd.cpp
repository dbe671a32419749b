/*
 * Builds the periodic hello from a filled record and reads the server's answer. The send method
 * first completes the frame-head extension, then hands the record to the base job, which encodes
 * it through the codec here. Hellos may overlap, so the callback stays in the job and is called
 * for each outcome, timeouts included.
 */
#include "room/commands/hello_cmd.h"

#include "room/connection/room_reports.h"
#include "room/records/ability_codec.h"

using nsvyra::av::SetField;
using nsvyra::im::groupvideo::access::GroupVideoBodyReq;
using nsvyra::im::groupvideo::access::GroupVideoBodyRes;

namespace Cs0x115_0x116 {

// Reuses an extension that the record already has. The two audio words go in swapped order,
// leading[1] before leading[0], and are 0 without an audio block.
void CCmdCodec::FillBodyExtension(tagDataSend& send) {
  if (!send.body_extension) send.body_extension = MakeRef<tagSimpleBodyExt>();
  send.body_extension->first = send.rtt_ms;
  send.body_extension->second = send.audio ? send.audio->leading[1] : 0;
  send.body_extension->third = send.audio ? send.audio->leading[0] : 0;
}

// Copies the figures field by field under their wire numbers. Only the send rate is computed: bits
// divided by 2000 ms are kilobits per second, so 50000 bytes sent give 200.
bool CCmdCodec::WriteRequest(const tagDataSend& send, GroupVideoBodyReq& body) {
  auto& m = body.lost_data_upload;
  SetField(m, 1, m.previous_wall, send.entry_time_s);
  SetField(m, 2, m.previous_tick, send.entry_tick_ms);
  SetField(m, 3, m.wall_ms, send.time);
  SetField(m, 4, m.tick_ms, send.tick_ms);
  SetField(m, 5, m.packets_received, send.packets_received);
  SetField(m, 6, m.packets_expected, send.packets_expected);
  SetField(m, 7, m.bytes_received, send.bytes_received);
  SetField(m, 8, m.rtt_ms, send.rtt_ms);
  SetField(m, 11, m.value11, send.value11);
  SetField(m, 12, m.downlink_loss_percent, send.downlink_loss_percent);
  SetField(m, 13, m.status_flags, send.status);
  SetField(m, 14, m.cpu_mhz, send.cpu_mhz);
  SetField(m, 15, m.process_cpu, send.process_cpu);
  SetField(m, 16, m.system_cpu, send.system_cpu);
  SetField(m, 18, m.udt_send_second, send.udt_send_second);
  SetField(m, 19, m.udt_send_third, send.udt_send_third);
  SetField(m, 20, m.udt_send_loss, send.udt_send_loss);
  SetField(m, 21, m.udt_recv_second, send.udt_recv_second);
  SetField(m, 22, m.udt_recv_third, send.udt_recv_third);
  SetField(m, 23, m.udt_recv_loss, send.udt_recv_loss);
  // Stands in for a missing audio block, so field 26 is present in every request that is produced.
  const tagAudioReportState empty_audio;
  if (!EncodeAudioReportState(send.audio ? *send.audio : empty_audio, &m.audio)) return false;
  // The nested block is marked as present on its parent by hand; the same is done for the video
  // block below, whose own fields are set first.
  m.SetHasBit(26);
  SetField(m.video, 8, m.video.uplink_loss, send.video_uplink_loss);
  SetField(m.video, 15, m.video.total_count, send.video_total);
  SetField(m.video, 16, m.video.real_count, send.video_real);
  m.SetHasBit(27);
  SetField(m, 28, m.estimated_rate, send.estimated_rate);
  // Unsigned 32-bit arithmetic, the remainder dropped.
  SetField(m, 29, m.send_rate_kbps, static_cast<uint32_t>(send.bytes_sent * 8u) / 2000u);
  SetField(m, 30, m.value30, send.value30);
  SetField(m, 40, m.detector_state, send.detector_state);
  return true;
}

bool CCmdCodec::ReadReply(const GroupVideoBodyRes& body, tagDataReply& reply) {
  const auto& m = body.lost_data_upload;
  // Only the low 16 bits are kept.
  if (m.HasField(1)) reply.uplink_loss = static_cast<uint16_t>(m.uplink_loss);
  if (m.HasField(2)) {
    // The flag tells a reply without a key from one whose key is empty, so test it before using
    // room_key.
    reply.has_key = true;
    reply.room_key = m.room_key;
  }
  if (m.HasField(3)) reply.reply_word = m.uplink_second;
  // Of the server's reports only their number is kept.
  reply.report_count = static_cast<uint32_t>(m.reports.size());
  if (m.HasField(6)) {
    reply.address = m.address;
    // A local copy, so the function passed on holds the value itself and no reference to the reply
    // body.
    const uint32_t address = m.address;
    RoomQualityRecord([address](nsvyra::av::QualityStatRecord& record) {
      record.replyValueList.insert(address);
    });
  }
  // A reply that leaves the field out gives room type 0.
  reply.room_type = m.HasField(7) ? m.room_type : 0;
  return true;
}

bool CCsCmdJob::Send(tagDataSend* send, IHelloCallback* callback) {
  if (!send) return false;
  // Must come before the send, because the record may be encoded, and its outcome may arrive,
  // before SendCommand returns.
  CCmdCodec::FillBodyExtension(*send);
  return SendCommand(send, std::make_unique<CCmdCodec>(), CsFrameKind::kProtobuf, /*post=*/false,
                     callback);
}

// Hands over the sent record as well, since the round trip is measured from its tick_ms. Both
// pointers are passed on unchecked, and `reply` can be null.
void CCsCmdJob::Callback(int32_t result, tagDataSend* send, tagDataReply* reply) {
  // A repeatable job keeps its callback for the next hello.
  if (AVScopePtr<IHelloCallback> callback = PeekUserCallback()) {
    callback->OnHelloResult(result, send, reply);
  }
}

}  // namespace Cs0x115_0x116
