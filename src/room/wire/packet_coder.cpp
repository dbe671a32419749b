/*
 * Builds and reads a room's signalling frames in each of the four layouts: 0x02 frames, UDT
 * version 1, UDT version 2 and PB frames. An encoder first lets the command or reply codec write
 * the body, then fills a fresh record with header values from the room parameters, the SDK
 * environment and the clock, and hands it to the layout's frame codec. A decoder runs the other
 * way: the frame codec yields a record, the checks follow, and a command codec turns the body into
 * a reply record. The coder itself holds just the shared room parameters and the clock. A PB frame
 * takes two calls, since DecodePBPacket yields the record that DecodePBCsResponse or
 * EncodePBScPushReply then works from.
 */
#include "room/wire/packet_coder.h"

#include <utility>
#include <vector>

#include "net/udt/wire/udt_codecs.h"
#include "room/wire/frame_codecs.h"
#include "room/wire/sdk_env.h"

namespace {

using nsvyra::av::multi::room::CsCmdPacketCodec;
using nsvyra::av::multi::room::CsRequestPacket;
using nsvyra::av::multi::room::CsResponsePacket;

// Below this a 0x02 frame cannot hold the fields that routing reads.
constexpr uint32_t kMinPeekBytes = 22;
// A PB frame with empty head and body would take 10 bytes (kPBFrameOverhead), so this minimum
// leaves at least 2 bytes for head and body together.
constexpr uint32_t kMinPBFrameBytes = 12;

// Empty input counts as success and leaves the field empty, so a missing room key or an empty body
// is no error at this step.
bool AssignBytes(tag_bi_buf& field, std::span<const uint8_t> bytes) {
  return bytes.empty() ? (field.Clear(), true) : field.Assign(bytes);
}

// Folds width bytes into one number, most significant first: 00 00 01 02 gives 258. False, with
// *value untouched, when the frame ends before the last byte wanted.
bool ReadBig(std::span<const uint8_t> frame, size_t offset, int width, uint64_t* value) {
  if (frame.size() < offset + width) return false;
  *value = 0;
  for (int i = 0; i < width; ++i) *value = (*value << 8) | frame[offset + i];
  return true;
}

}  // namespace

// The room pointer may be null; the public operations test it before any header value is read. The
// clock is held by reference only.
CPacketCoder::CPacketCoder(AVScopePtr<tagRoomInfo> room, IClock& clock)
    : room_(std::move(room)), clock_(clock) {}

void CPacketCoder::RefreshLastReceive() {
  // Relaxed order is enough because the time stands alone: no reader relies on it to see other
  // data.
  room_->last_recv_ms.store(clock_.NowMs(), std::memory_order_relaxed);
}

// Rejects a null send record or codec, so callers may use send freely once this has returned true.
bool CPacketCoder::EncodeCommandBody(tagCsCmdDataSend* send, ICsCmdCodec* codec, CBIBuffer& body) {
  return send != nullptr && codec != nullptr && codec->EncodeSend(send, body);
}

bool CPacketCoder::EncodeReplyBody(tagScPushDataReply* reply, IScPushReplyCodec* codec,
                                   CBIBuffer& body) {
  // The reply must not be null here; both callers test it earlier in the same condition. Without a
  // codec the record's own bytes become the body.
  if (codec != nullptr) return codec->EncodeReply(reply, body);
  return body.Assign(reply->body.bytes());
}

// Start byte (1) and length (2) put the sequence at offsets 3 to 6 and the sub-command at 7 and 8.
// With 00 00 00 2A and 00 18 there, the result is sequence 42 and sub-command 0x18. Both outputs
// stay untouched on false.
bool CPacketCoder::PeekCsHead(std::span<const uint8_t> frame, uint16_t* sub_command,
                              uint32_t* sequence) {
  if (!room_ || sub_command == nullptr || sequence == nullptr || frame.size() < kMinPeekBytes) {
    return false;
  }
  uint64_t seq = 0;
  uint64_t sub = 0;
  // These results can go unchecked: the reads end at bytes 7 and 9, within the 22 bytes already
  // required.
  ReadBig(frame, 3, 4, &seq);
  ReadBig(frame, 7, 2, &sub);
  *sequence = static_cast<uint32_t>(seq);
  *sub_command = static_cast<uint16_t>(sub);
  return true;
}

// The frame takes 27 bytes plus key and body, and its length field holds 16 bits. With a 16-byte
// key that leaves 65535 - 27 - 16 = 65492 bytes for the body.
bool CPacketCoder::EncodeCsRequest(uint32_t sequence, tagCsCmdDataSend* send, ICsCmdCodec* codec,
                                   CBIBuffer& out) {
  CBIBuffer body;
  if (!room_ || !EncodeCommandBody(send, codec, body)) return false;
  auto packet = MakeRef<CsRequestPacket>();
  packet->sequence = sequence;
  packet->sub_command = send->send_sub_command;
  packet->uin = ZUNAPI_GetSelfUin();
  packet->room_id = room_->room_id.load(std::memory_order_relaxed);
  packet->context = room_->context.load(std::memory_order_relaxed);
  // RoomKey returns a copy, made under the room's key lock. That temporary lives until the end of
  // this condition, so the packet has to take its own bytes within the call.
  if (!AssignBytes(packet->key, room_->RoomKey()) || !AssignBytes(packet->body, body.bytes())) {
    return false;
  }
  return CsCmdPacketCodec().Encode(packet.get(), out);
}

// True means that the reply was read, not that the command succeeded: a non-zero RetCode also ends
// in true, and the caller has to look at ret_code. *reply is written only on success.
bool CPacketCoder::DecodeCsResponse(std::span<const uint8_t> frame, ICsCmdCodec* codec,
                                    tagCsCmdDataSend* send, AVScopePtr<tagCsCmdDataReply>* reply) {
  if (!room_ || codec == nullptr || reply == nullptr || frame.empty()) return false;
  AVScopePtr<CsResponsePacket> packet;
  if (!CsCmdPacketCodec().Decode(frame, &packet)) return false;
  if (packet->uin != ZUNAPI_GetSelfUin()) return false;
  AVScopePtr<tagCsCmdDataReply> decoded;
  // The codec must both report success and hand over a record; the lines below write into it.
  if (!codec->DecodeReply(packet->body.bytes(), send, &decoded) || !decoded) return false;
  // Code and text come from the frame header and replace whatever the command codec put there.
  decoded->ret_code = packet->ret_code;
  decoded->ret_msg = packet->text;
  if (packet->ret_code == 0) RefreshLastReceive();
  *reply = std::move(decoded);
  return true;
}

bool CPacketCoder::DecodeStreamIn(std::span<const uint8_t> frame,
                                  AVScopePtr<tagStreamPacket>* out) {
  // The room test has to come first, as the refresh below goes through room_.
  if (!room_ || out == nullptr || frame.empty()) return false;
  RefreshLastReceive();
  AVScopePtr<tagStreamPacket> packet;
  if (!CZUNStreamPacketCodec().Decode(frame, &packet)) return false;
  // The room's id is 0 until the enter reply, so before that only frames with room id 0 pass.
  if (packet->room_id != room_->room_id.load(std::memory_order_relaxed)) return false;
  *out = std::move(packet);
  return true;
}

bool CPacketCoder::EncodeStreamOut(uint32_t sequence, std::span<const uint8_t> data,
                                   CBIBuffer& out) {
  // Media frames are refused when empty, whereas a command with an empty body may still be framed.
  if (!room_ || data.empty()) return false;
  auto packet = MakeRef<tagStreamPacket>();
  packet->sequence = sequence;
  packet->sub_command = kStreamUpSubCommand;
  packet->uin = ZUNAPI_GetSelfUin();
  packet->room_id = room_->room_id.load(std::memory_order_relaxed);
  packet->context = room_->context.load(std::memory_order_relaxed);
  // The low 32 bits wrap after about 49.7 days: a clock value of 4294967301 is sent as 5.
  packet->tick = static_cast<uint32_t>(clock_.NowMs());
  if (!packet->data.Assign(data)) return false;
  return CZUNStreamPacketCodec().Encode(packet.get(), out);
}

bool CPacketCoder::DecodeScPush(std::span<const uint8_t> frame,
                                AVScopePtr<tagScPushPacketRecv>* out) {
  if (!room_ || out == nullptr || frame.empty()) return false;
  RefreshLastReceive();
  // The refresh has already happened, so even a frame too short to be a push counts as received.
  // The minimum of 22 is the 21 header bytes plus the end byte, with an empty body.
  if (frame.size() < kMinPushFrameBytes) return false;
  AVScopePtr<tagScPushPacketRecv> packet;
  if (!CZUNScPushPacketCodec().Decode(frame, &packet)) return false;
  if (packet->uin != ZUNAPI_GetSelfUin() ||
      packet->room_id != room_->room_id.load(std::memory_order_relaxed)) {
    return false;
  }
  *out = std::move(packet);
  return true;
}

// Reuses the push's sequence, which ties the answer to that push; the remaining header values are
// the client's current ones, not copies from the push.
bool CPacketCoder::EncodeScPushReply(const tagScPushPacketRecv* push, tagScPushDataReply* reply,
                                     IScPushReplyCodec* codec, CBIBuffer& out) {
  CBIBuffer body;
  if (!room_ || push == nullptr || reply == nullptr || !EncodeReplyBody(reply, codec, body)) {
    return false;
  }
  auto packet = MakeRef<tagScPushPacketReply>();
  packet->sequence = push->sequence;
  packet->sub_command = reply->reply_sub_command;
  packet->uin = ZUNAPI_GetSelfUin();
  packet->room_id = room_->room_id.load(std::memory_order_relaxed);
  packet->context = room_->context.load(std::memory_order_relaxed);
  // The reply has the stream layout, and its tick field carries the reply's value instead of a
  // time.
  packet->tick = reply->value;
  if (!AssignBytes(packet->data, body.bytes())) return false;
  return CZUNScPushPacketCodec().Encode(packet.get(), out);
}

// Shared by media and commands of version 1. It reads room_ without a test, so callers must have
// checked it.
bool CPacketCoder::EncodeUDTv1(uint16_t sub_command, uint32_t sequence,
                               std::span<const uint8_t> body, CBIBuffer& out) {
  auto frame = MakeRef<UDTCodecBaseEncode>();
  // The clock is read once so that both tick fields agree: 0x12345678 gives short_tick 0x5678 and
  // the whole value in tick.
  const uint64_t tick = clock_.NowMs();
  frame->sequence = sequence;
  frame->sub_command = sub_command;
  // Version 1 has room for the low 32 bits of the user number only.
  frame->uin = static_cast<uint32_t>(ZUNAPI_GetSelfUin());
  frame->room_id = room_->room_id.load(std::memory_order_relaxed);
  frame->context = room_->context.load(std::memory_order_relaxed);
  frame->short_tick = static_cast<uint16_t>(tick);
  frame->tick = static_cast<uint32_t>(tick);
  if (!AssignBytes(frame->body, body)) return false;
  return UDTCodecBase().Encode(frame.get(), out);
}

bool CPacketCoder::EncodeUDTData(uint16_t sub_command, uint32_t sequence,
                                 std::span<const uint8_t> data, CBIBuffer& out) {
  if (!room_ || data.empty()) return false;
  return EncodeUDTv1(sub_command, sequence, data, out);
}

bool CPacketCoder::EncodeUDTCsRequest(uint32_t sequence, tagCsCmdDataSend* send, ICsCmdCodec* codec,
                                      CBIBuffer& out) {
  CBIBuffer body;
  if (!room_ || !EncodeCommandBody(send, codec, body)) return false;
  return EncodeUDTv1(send->send_sub_command, sequence, body.bytes(), out);
}

// Takes no RetCode or text from the frame, unlike the 0x02 reply: the record keeps what the
// command codec set.
bool CPacketCoder::DecodeUDTCsResponse(std::span<const uint8_t> frame, ICsCmdCodec* codec,
                                       tagCsCmdDataSend* send,
                                       AVScopePtr<tagCsCmdDataReply>* reply) {
  if (!room_ || codec == nullptr || reply == nullptr || frame.empty()) return false;
  RefreshLastReceive();
  AVScopePtr<UDTCodecBaseDecode> decoded;
  if (!UDTCodecBase().Decode(frame, &decoded)) return false;
  // The 32-bit number is widened before comparing, so a match needs an own uin that fits in 32
  // bits.
  if (uint64_t{decoded->uin} != ZUNAPI_GetSelfUin()) return false;
  AVScopePtr<tagCsCmdDataReply> body;
  if (!codec->DecodeReply(decoded->body.bytes(), send, &body) || !body) return false;
  *reply = std::move(body);
  return true;
}

bool CPacketCoder::EncodePBCsRequest(uint32_t sequence, tagCsCmdDataSend* send, ICsCmdCodec* codec,
                                     CBIBuffer& out) {
  CBIBuffer body;
  if (!room_ || !EncodeCommandBody(send, codec, body)) return false;
  // One snapshot supplies user number, client type and client version for the whole head.
  const ZUNSDKEnv env = ZUNAPI_GetSDKEnv();
  auto packet = MakeRef<tagPBCmdPacket>();
  packet->sequence = sequence;
  // The packet's flags stay 0, which marks the head as carrying no result; a push reply sets
  // kHasResult instead.
  packet->sub_command = send->send_sub_command;
  packet->uin = env.uin;
  packet->room_id = room_->room_id.load(std::memory_order_relaxed);
  packet->context = room_->context.load(std::memory_order_relaxed);
  packet->client_type = env.client_type;
  packet->client_version = env.client_version;
  packet->body_extension = send->body_extension;
  if (!AssignBytes(packet->key, room_->RoomKey()) || !AssignBytes(packet->body, body.bytes())) {
    return false;
  }
  return CPBCmdPacketCodec().Encode(packet.get(), out);
}

// Works on a record that DecodePBPacket has already produced, so no frame bytes are parsed here
// except the body, by the command codec.
bool CPacketCoder::DecodePBCsResponse(const tagPBCmdPacket* packet, ICsCmdCodec* codec,
                                      tagCsCmdDataSend* send,
                                      AVScopePtr<tagCsCmdDataReply>* reply) {
  if (!room_ || packet == nullptr || codec == nullptr || reply == nullptr) return false;
  RefreshLastReceive();
  // The flag decides, since a result of 0 is also the field's default and could not tell a reply
  // from a frame without one.
  if (!packet->has_result()) return false;
  AVScopePtr<tagCsCmdDataReply> decoded;
  if (!codec->DecodeReply(packet->body.bytes(), send, &decoded) || !decoded) return false;
  decoded->ret_code = packet->result;
  decoded->ret_msg.FromStrU16(packet->text);
  *reply = std::move(decoded);
  return true;
}

bool CPacketCoder::EncodePBScPushReply(const tagPBCmdPacket* push, tagScPushDataReply* reply,
                                       IScPushReplyCodec* codec, CBIBuffer& out) {
  CBIBuffer body;
  if (!room_ || push == nullptr || reply == nullptr || !EncodeReplyBody(reply, codec, body)) {
    return false;
  }
  const ZUNSDKEnv env = ZUNAPI_GetSDKEnv();
  auto packet = MakeRef<tagPBCmdPacket>();
  packet->sequence = push->sequence;
  packet->sub_command = reply->reply_sub_command;
  packet->uin = env.uin;
  packet->room_id = room_->room_id.load(std::memory_order_relaxed);
  packet->context = room_->context.load(std::memory_order_relaxed);
  packet->client_type = env.client_type;
  packet->client_version = env.client_version;
  // Without this flag the head would count as having no result, whatever the result field holds.
  packet->flags = tagPBCmdPacket::kHasResult;
  // The value is sent as a signed number: 0xFFFFFFFF becomes -1.
  packet->result = static_cast<int32_t>(reply->value);
  if (!AssignBytes(packet->key, room_->RoomKey()) || !AssignBytes(packet->body, body.bytes())) {
    return false;
  }
  return CPBCmdPacketCodec().Encode(packet.get(), out);
}

bool CPacketCoder::DecodePBPacket(std::span<const uint8_t> frame, AVScopePtr<tagPBCmdPacket>* out) {
  if (!room_ || out == nullptr || frame.size() < kMinPBFrameBytes) return false;
  AVScopePtr<tagPBCmdPacket> packet;
  if (!CPBCmdPacketCodec().Decode(frame, &packet)) return false;
  // Refreshed only now, so bytes that do not parse as a PB frame leave the last-receive time
  // alone.
  RefreshLastReceive();
  *out = std::move(packet);
  return true;
}

// Shared by media and commands of version 2, with room_ already checked by the caller. The tick
// comes in as a parameter because the two differ in how much of it they send; short_tick is its
// low 16 bits either way.
bool CPacketCoder::EncodeUDTv2(uint16_t sub_command, uint32_t sequence,
                               std::span<const uint8_t> body, std::span<const uint8_t> extension,
                               uint64_t tick, uint8_t sub_type, uint32_t counter, CBIBuffer& out) {
  auto frame = MakeRef<UDTCodecBaseEncode_V2>();
  frame->sequence = sequence;
  frame->sub_command = sub_command;
  frame->uin = ZUNAPI_GetSelfUin();
  frame->room_id = room_->room_id.load(std::memory_order_relaxed);
  frame->context = room_->context.load(std::memory_order_relaxed);
  frame->short_tick = static_cast<uint16_t>(tick);
  frame->tick = tick;
  frame->sub_type = sub_type;
  frame->counter = counter;
  // The extension's length travels in 16 bits. The size must be tested before the cast below,
  // which would turn 65536 into 0.
  if (extension.size() > 0xFFFF || !AssignBytes(frame->extension, extension) ||
      !AssignBytes(frame->body, body)) {
    return false;
  }
  frame->extension_length = static_cast<uint16_t>(extension.size());
  return UDTCodecBase_V2().Encode(frame.get(), out);
}

bool CPacketCoder::EncodeUDTData_V2(uint16_t sub_command, uint32_t sequence,
                                    std::span<const uint8_t> data,
                                    std::span<const uint8_t> extension, CBIBuffer& out,
                                    uint8_t sub_type, uint32_t counter) {
  if (!room_ || data.empty()) return false;
  // Media frames carry only the low half of the tick.
  const uint64_t tick = clock_.NowMs() & 0xFFFFFFFFu;
  return EncodeUDTv2(sub_command, sequence, data, extension, tick, sub_type, counter, out);
}

bool CPacketCoder::EncodeUDTCsRequest_V2(uint32_t sequence, tagCsCmdDataSend* send,
                                         ICsCmdCodec* codec, CBIBuffer& out) {
  CBIBuffer body;
  if (!room_ || !EncodeCommandBody(send, codec, body)) return false;
  // Commands send no extension, and 0 for both sub-type and counter.
  return EncodeUDTv2(send->send_sub_command, sequence, body.bytes(), {}, clock_.NowMs(), 0, 0, out);
}

bool CPacketCoder::DecodeUDTCsResponse_V2(std::span<const uint8_t> frame, ICsCmdCodec* codec,
                                          tagCsCmdDataSend* send,
                                          AVScopePtr<tagCsCmdDataReply>* reply) {
  if (!room_ || codec == nullptr || reply == nullptr || frame.empty()) return false;
  RefreshLastReceive();
  AVScopePtr<UDTCodecBaseDecode_V2> decoded;
  if (!UDTCodecBase_V2().Decode(frame, &decoded)) return false;
  // Version 2 carries the user number in 64 bits, so it is compared whole.
  if (decoded->uin != ZUNAPI_GetSelfUin()) return false;
  AVScopePtr<tagCsCmdDataReply> body;
  if (!codec->DecodeReply(decoded->body.bytes(), send, &body) || !body) return false;
  *reply = std::move(body);
  return true;
}
