#include "room/wire/frame_codecs.h"

#include <span>
#include <string>

#include "platform/pack/byte_order.h"
#include "platform/text/text_convert.h"
#include "room/messages/access_head.h"

namespace {

namespace access = nsvyra::im::groupvideo::access;

bool PutU16(CBIPack& pack, uint16_t value) { return pack.PutUInt16Raw(ToNetworkOrder16(value)); }

// The next `n` bytes into `out`, read in place.
bool ReadRun(CBIPack& pack, uint32_t n, tag_bi_buf& out) {
  if (n == 0) {
    out.Clear();
    return true;
  }
  std::span<const uint8_t> run;
  return pack.GetBytesPtr(run, n) && out.Assign(run);
}

// Everything before the last byte as the body, then the end byte.
bool ReadBodyAndEnd(CBIPack& pack, tag_bi_buf& body, uint8_t& end_byte) {
  const uint32_t remaining = pack.GetRemaining();
  if (remaining == 0) return false;
  return ReadRun(pack, remaining - 1, body) && pack.GetUInt8(end_byte);
}

bool WriteStreamFrame(CBIPack& w, const tagStreamPacket& r) {
  const uint64_t total = uint64_t{kStreamOverhead} + r.data.length();
  if (total > kMaxCsFrameBytes) return false;
  w.PutUInt8(r.start_byte);
  PutU16(w, static_cast<uint16_t>(total));
  w.PutUInt32(r.sequence);
  PutU16(w, r.sub_command);
  w.PutUInt64(r.uin);
  w.PutUInt32(r.room_id);
  w.PutUInt32(r.context);
  w.PutUInt32(r.tick);
  w.PutBytes(r.data.bytes());
  w.PutUInt8(r.end_byte);
  return !w.failed();
}

// The head as the client writes it.
bool SerializeHead(const tagPBCmdPacket& r, std::string* head_bytes) {
  access::GroupVideoHead head;
  SetField(head, 1, head.version, access::GroupVideoHead::kVersion);
  head.SetHasBit(2);
  access::AccessHead& a = head.access;
  SetField(a, 1, a.sequence, r.sequence);
  SetField(a, 2, a.sub_command, r.sub_command);
  SetField(a, 3, a.uin, r.uin);
  SetField(a, 4, a.room_id, r.room_id);
  SetField(a, 5, a.context, r.context);
  a.room_key.assign(reinterpret_cast<const char*>(r.key.data()), r.key.length());
  a.SetHasBit(6);
  SetField(a, 7, a.client_type, r.client_type);
  SetField(a, 8, a.client_version, r.client_version);
  if (r.has_result()) SetField(a, 11, a.result, r.result);
  if (const tagSimpleBodyExt* ext = r.body_extension.get()) {
    a.SetHasBit(31);
    access::SimpleBodyExt& e = a.body_extension;
    if (ext->first) SetField(e, 1, e.first, *ext->first);
    if (ext->second) SetField(e, 2, e.second, *ext->second);
    if (ext->third) SetField(e, 3, e.third, *ext->third);
  }
  return head.SerializeToString(head_bytes) && !head_bytes->empty();
}

// Takes the fields of a parsed head; false when the head lacks what every frame carries.
bool TakeHead(std::span<const uint8_t> bytes, tagPBCmdPacket& r) {
  access::GroupVideoHead head;
  if (!head.ParseFromArray(bytes)) return false;
  if (!head.HasField(1) || head.version != access::GroupVideoHead::kVersion || !head.HasField(2)) {
    return false;
  }
  const access::AccessHead& a = head.access;
  if (!a.HasField(1) || !a.HasField(2)) return false;
  r.sequence = a.sequence;
  r.sub_command = a.sub_command;
  if (a.HasField(3)) r.uin = a.uin;
  if (a.HasField(4)) r.room_id = a.room_id;
  if (a.HasField(5)) r.context = a.context;
  if (a.HasField(6)) {
    r.key.Assign(a.room_key.data(), static_cast<uint32_t>(a.room_key.size()));
  }
  if (a.HasField(11)) {
    r.result = a.result;
    r.flags |= tagPBCmdPacket::kHasResult;
  }
  if (a.HasField(12) && !a.result_text.empty()) {
    GbkToStrU16(a.result_text.data(), static_cast<uint32_t>(a.result_text.size()), &r.text);
  }
  return true;
}

}  // namespace

namespace nsvyra::av::multi::room {

void CsCmdPacketCodec::EncodeBody() {
  const CsRequestPacket& r = request();
  const uint64_t total = uint64_t{kCsRequestOverhead} + r.key.length() + r.body.length();
  if (r.key.length() > 0xFF || total > kMaxCsFrameBytes) {
    Fail();
    return;
  }
  CBIPack& w = writer();
  w.PutUInt8(r.start_byte);
  PutU16(w, static_cast<uint16_t>(total));
  w.PutUInt32(r.sequence);
  PutU16(w, r.sub_command);
  w.PutUInt64(r.uin);
  w.PutUInt32(r.room_id);
  w.PutUInt32(r.context);
  w.PutUInt8(static_cast<uint8_t>(r.key.length()));
  w.PutBytes(r.key.bytes());
  w.PutBytes(r.body.bytes());
  w.PutUInt8(r.end_byte);
}

void CsCmdPacketCodec::DecodeBody(uintptr_t) {
  CsResponsePacket& r = response();
  CBIPack& p = reader();
  uint32_t ret_code = 0;
  if (!p.GetUInt8(r.start_byte) || !p.GetUInt16(r.length) || !p.GetUInt32(r.sequence) ||
      !p.GetUInt16(r.sub_command) || !p.GetUInt64(r.uin) || !p.GetUInt32(ret_code) ||
      !p.GetUInt16(r.text_length)) {
    Fail();
    return;
  }
  r.ret_code = static_cast<int32_t>(ret_code);
  // The text must leave room for the end byte.
  if (uint32_t{r.text_length} >= p.GetRemaining()) {
    Fail();
    return;
  }
  std::span<const uint8_t> text;
  if (r.text_length > 0) {
    p.GetBytesPtr(text, r.text_length);
    r.text.Assign({reinterpret_cast<const char*>(text.data()), text.size()});
  }
  if (!ReadBodyAndEnd(p, r.body, r.end_byte)) Fail();
}

}  // namespace nsvyra::av::multi::room

void CZUNStreamPacketCodec::EncodeBody() {
  if (!WriteStreamFrame(writer(), request())) Fail();
}

void CZUNStreamPacketCodec::DecodeBody(uintptr_t) {
  tagStreamPacket& r = response();
  CBIPack& p = reader();
  if (!p.GetUInt8(r.start_byte) || !p.GetUInt16(r.length) || !p.GetUInt32(r.sequence) ||
      !p.GetUInt16(r.sub_command) || !p.GetUInt64(r.uin) || !p.GetUInt32(r.room_id) ||
      !p.GetUInt32(r.context) || !p.GetUInt32(r.tick) || !ReadBodyAndEnd(p, r.data, r.end_byte)) {
    Fail();
  }
}

void CZUNScPushPacketCodec::EncodeBody() {
  if (!WriteStreamFrame(writer(), request())) Fail();
}

void CZUNScPushPacketCodec::DecodeBody(uintptr_t) {
  tagScPushPacketRecv& r = response();
  CBIPack& p = reader();
  if (!p.GetUInt8(r.start_byte) || !p.GetUInt16(r.length) || !p.GetUInt32(r.sequence) ||
      !p.GetUInt16(r.sub_command) || !p.GetUInt64(r.uin) || !p.GetUInt32(r.room_id) ||
      !ReadBodyAndEnd(p, r.body, r.end_byte)) {
    Fail();
  }
}

void CPBCmdPacketCodec::EncodeBody() {
  const tagPBCmdPacket& r = request();
  std::string head;
  if (!SerializeHead(r, &head)) {
    Fail();
    return;
  }
  CBIPack& w = writer();
  w.PutUInt8(r.start_byte);
  w.PutUInt32(static_cast<uint32_t>(head.size()));
  w.PutUInt32(r.body.length());
  w.PutBytes(head.data(), static_cast<uint32_t>(head.size()));
  w.PutBytes(r.body.bytes());
  w.PutUInt8(r.end_byte);
}

void CPBCmdPacketCodec::DecodeBody(uintptr_t) {
  tagPBCmdPacket& r = response();
  CBIPack& p = reader();
  if (!p.GetUInt8(r.start_byte) || !p.GetUInt32(r.head_length) || !p.GetUInt32(r.body_length)) {
    Fail();
    return;
  }
  // Head, body and the end byte must all lie inside the frame.
  if (uint64_t{r.head_length} + r.body_length + 1 > p.GetRemaining()) {
    Fail();
    return;
  }
  std::span<const uint8_t> head;
  if (r.head_length > 0) p.GetBytesPtr(head, r.head_length);
  if (!ReadRun(p, r.body_length, r.body) || !p.GetUInt8(r.end_byte)) {
    Fail();
    return;
  }
  // A frame without a head reads as sequence 0, sub-command 0.
  if (!head.empty() && !TakeHead(head, r)) Fail();
}

bool GetRoomFrameLength(const uint8_t* head, uint32_t available, uint64_t* length) {
  if (head == nullptr || length == nullptr || available < kRoomFrameHeadBytes) return false;
  switch (head[0]) {
    case kCsStartByte:
      *length = LoadBig(head + 1, 2);
      return true;
    case kPBStartByte:
      // In 64 bits: two 32-bit lengths and the frame's own bytes cannot wrap around.
      *length = kPBFrameOverhead + LoadBig(head + 1, 4) + LoadBig(head + 5, 4);
      return true;
    default:
      return false;
  }
}
