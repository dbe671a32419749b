/*
 * Encodes and decodes the enter-room command in two nested layers: one codec handles the request
 * and reply body, the other the command packet, which carries a body as plain bytes. Fields are
 * written and read strictly in wire order, so the order of the statements is the format. A read
 * that comes up short calls Fail and ends the decoding.
 */
#include "app/enter_room_messages.h"

#include <algorithm>

namespace nsvyra::av::multi::app {
namespace {

constexpr size_t kServerEntryBytes = 7;

void PutU16(CBIPack& w, uint16_t value) { w.PutUInt16Raw(ToNetworkOrder16(value)); }

}  // namespace

void EnterRoomCodec::EncodeBody() {
  const EnterRoomRequest& r = request();
  PutU16(writer(), r.request_kind);
  writer().PutUInt32(r.stamp);
  PutU16(writer(), static_cast<uint16_t>(r.items.size()));
  for (const auto& [tag, value] : r.items) {
    // The length field has 16 bits: a value of 65536 bytes would be announced as 0 and the fields
    // after it misread.
    if (value.size() > UINT16_MAX) {
      Fail();
      return;
    }
    PutU16(writer(), tag);
    PutU16(writer(), static_cast<uint16_t>(value.size()));
    if (!value.empty()) writer().PutBytes(value);
  }
  writer().PutUInt32(r.attempt_sequence);
}

void EnterRoomCodec::DecodeBody(uintptr_t) {
  EnterRoomResponse& r = response();
  uint8_t key_length = 0;
  if (!reader().GetUInt8(key_length)) return Fail();
  r.room_key.assign(key_length, 0);
  if (key_length != 0 && !reader().GetBytes(r.room_key)) return Fail();
  uint8_t unused8 = 0;
  uint16_t unused16 = 0;
  if (!reader().GetUInt8(unused8) || !reader().GetUInt8(unused8) || !reader().GetUInt16(unused16) ||
      !reader().GetUInt16(unused16)) {
    return Fail();
  }
  uint8_t count = 0;
  if (!reader().GetUInt8(count)) return Fail();
  // Checked before the loop, so a count the packet cannot hold adds no servers: 3 entries need 21
  // bytes left.
  if (reader().GetRemaining() < count * kServerEntryBytes) return Fail();
  r.servers.clear();
  for (uint8_t i = 0; i < count; ++i) {
    RoomServerInfo server;
    uint8_t flags = 0;
    // The address stays as it lies on the wire.
    if (!reader().GetUInt32(server.ipv4_network_order, /*convert=*/false) ||
        !reader().GetUInt16(server.port) || !reader().GetUInt8(flags)) {
      return Fail();
    }
    // The two flags are independent: 0x81 sets both fields, 0x80 only is_oc.
    server.is_tcp = (flags & kServerFlagTcp) ? 1 : 0;
    server.is_oc = (flags & kServerFlagOc) ? 1 : 0;
    r.servers.push_back(server);
  }
  uint32_t unused32 = 0;
  // Not used, yet it must be present: a body that ends right after the servers fails.
  if (!reader().GetUInt32(unused32)) Fail();
}

void CsCmdPacketCodec::EncodeBody() {
  const CsCmdPacketRequest& r = request();
  PutU16(writer(), kPacketFirstWord);
  PutU16(writer(), kPacketSecondWord);
  PutU16(writer(), r.packet_sequence);
  writer().PutUInt32(0);
  PutU16(writer(), r.command);
  writer().PutUInt64(r.user_number);
  // The length byte must match the bytes written, or the room number after them would be read from
  // the wrong place; a 300-byte key is cut to 255.
  const size_t key_length = std::min<size_t>(r.room_key.size(), UINT8_MAX);
  writer().PutUInt8(static_cast<uint8_t>(key_length));
  if (key_length != 0) writer().PutBytes(std::span(r.room_key.data(), key_length));
  writer().PutUInt32(r.server_room_number);
  if (!r.body.empty()) writer().PutBytes(r.body.bytes());
}

void CsCmdPacketCodec::DecodeBody(uintptr_t) {
  CsCmdPacketResponse& r = response();
  uint16_t unused16 = 0;
  uint32_t unused32 = 0;
  if (!reader().GetUInt16(unused16) || !reader().GetUInt16(unused16) ||
      !reader().GetUInt16(unused16) || !reader().GetUInt32(unused32) ||
      !reader().GetUInt16(unused16)) {
    return Fail();
  }
  uint16_t text_length = 0;
  if (!reader().GetUInt32(r.result) || !reader().GetUInt16(text_length)) return Fail();
  std::span<const uint8_t> text;
  if (text_length != 0) {
    if (!reader().GetBytesPtr(text, text_length)) return Fail();
    r.text.assign(text.begin(), text.end());
  }
  std::span<const uint8_t> body;
  // Whatever follows the text is the body, which has no length field here; an empty one is
  // accepted at this layer.
  const uint32_t rest = reader().GetRemaining();
  if (rest != 0) {
    if (!reader().GetBytesPtr(body, rest)) return Fail();
    r.body.assign(body.begin(), body.end());
  }
}

}  // namespace nsvyra::av::multi::app
