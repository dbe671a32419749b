// The signalling frames between the client and a room server, as records. Every frame on the
// room's TCP or UDP channel is one of these kinds:
//
//   0x02 family (start 0x02, end 0x03, 16-bit length over the whole frame)
//     request      client -> server  a command              27 + key + body bytes
//     reply        server -> client  answers a request      RetCode, RetMsg text, body
//     push         server -> client  unsolicited            body
//     push reply   client -> server  answers a push         laid out as a stream frame
//     stream       both              media (0x17 up, 0x18)  30 + data bytes
//     UDT v1 / v2  both              reliable UDP           net/udt/wire/udt_frame.h
//   PB frame (start '(', end ')', 32-bit head and body lengths)
//     head: a serialised GroupVideoHead; body: the command's protobuf message
//
// All multi-byte integers are big-endian. A record has one field per frame field, in frame
// order, and owns its variable parts; the codecs in frame_codecs.h write and read them.
// Records are reference-counted and belong to one thread at a time.
#pragma once

#include <cstdint>

#include "platform/object/record.h"
#include "platform/pack/bi_records.h"
#include "room/wire/cmd_records.h"

inline constexpr uint8_t kCsStartByte = 0x02;
inline constexpr uint8_t kCsEndByte = 0x03;
inline constexpr uint8_t kPBStartByte = 0x28;  // '('
inline constexpr uint8_t kPBEndByte = 0x29;    // ')'

// Fixed sizes of the 0x02 family, start and end byte included.
inline constexpr uint32_t kCsRequestOverhead = 27;
inline constexpr uint32_t kStreamOverhead = 30;
inline constexpr uint32_t kReplyHeaderBytes = 23;  // up to the RetMsg text
inline constexpr uint32_t kPushHeaderBytes = 21;   // up to the body
inline constexpr uint32_t kMinPushFrameBytes = 22;
// The length field of the 0x02 family is 16 bits wide: no frame of it may be longer.
inline constexpr uint32_t kMaxCsFrameBytes = 0xFFFF;
// A PB frame: start byte, two 32-bit lengths, head, body, end byte.
inline constexpr uint32_t kPBHeaderBytes = 9;
inline constexpr uint32_t kPBFrameOverhead = kPBHeaderBytes + 1;

inline constexpr uint16_t kStreamUpSubCommand = 0x17;
inline constexpr uint16_t kStreamDownSubCommand = 0x18;

namespace nsvyra::av::multi::room {

struct CsRequestPacket : tag_st_obj {
  uint8_t start_byte = kCsStartByte;
  uint16_t length = 0;  // as read; the writer computes its own
  uint32_t sequence = 0;
  uint16_t sub_command = 0;
  uint64_t uin = 0;
  uint32_t room_id = 0;
  uint32_t context = 0;
  tag_bi_buf key;
  tag_bi_buf body;
  uint8_t end_byte = kCsEndByte;
};

struct CsResponsePacket : tag_st_obj {
  uint8_t start_byte = 0;
  uint16_t length = 0;
  uint32_t sequence = 0;
  uint16_t sub_command = 0;
  uint64_t uin = 0;
  int32_t ret_code = 0;
  uint16_t text_length = 0;
  tag_bi_str text;
  tag_bi_buf body;
  uint8_t end_byte = 0;
};

}  // namespace nsvyra::av::multi::room

struct tagScPushPacketRecv : tag_st_obj {
  uint8_t start_byte = 0;
  uint16_t length = 0;
  uint32_t sequence = 0;
  uint16_t sub_command = 0;
  uint64_t uin = 0;
  uint32_t room_id = 0;
  tag_bi_buf body;
  uint8_t end_byte = 0;
};

// A stream frame; a push reply has the same layout with the reply's value in place of the tick.
struct tagStreamPacket : tag_st_obj {
  uint8_t start_byte = kCsStartByte;
  uint16_t length = 0;  // as read; the writer computes its own
  uint32_t sequence = 0;
  uint16_t sub_command = 0;
  // Sent: the own uin. Received 0x18: the member whose media it is.
  uint64_t uin = 0;
  uint32_t room_id = 0;
  uint32_t context = 0;
  uint32_t tick = 0;  // stream: millisecond tick, low 32 bits; push reply: the reply's value
  tag_bi_buf data;
  uint8_t end_byte = kCsEndByte;
};

struct tagScPushPacketReply : tagStreamPacket {};

struct tagPBCmdPacket : tag_st_obj {
  static constexpr uint32_t kHasResult = 1;

  uint32_t flags = 0;  // kHasResult: the head carries a result
  uint8_t start_byte = kPBStartByte;
  uint32_t head_length = 0;  // as read; the writer computes its own
  uint32_t body_length = 0;
  uint32_t sequence = 0;
  uint32_t sub_command = 0;  // 16 bits used
  uint64_t uin = 0;
  uint32_t room_id = 0;
  uint32_t context = 0;
  tag_bi_buf key;
  // Written only: the environment's client type and version.
  uint32_t client_type = 0;
  uint32_t client_version = 0;
  int32_t result = 0;
  tag_bi_stru16 text;  // the head's result text
  AVScopePtr<tagSimpleBodyExt> body_extension;
  tag_bi_buf body;
  uint8_t end_byte = kPBEndByte;

  bool has_result() const { return (flags & kHasResult) != 0; }
};

namespace nsvyra::av::multi::room {
using ::tagPBCmdPacket;
using ::tagScPushPacketRecv;
using ::tagScPushPacketReply;
using ::tagStreamPacket;
}  // namespace nsvyra::av::multi::room
