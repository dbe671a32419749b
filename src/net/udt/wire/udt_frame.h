// The frames of the reliable UDP transport ("UDT") as records: every UDT message is one frame
// of a fixed header, an optional body and an end byte, inside the room channel. Version 1
// carries a 32-bit user id and repeats the sequence number; version 2 carries a 64-bit user
// id, a 64-bit send tick, the stream sub-type, a per-sub-type counter and an optional
// extension. All multi-byte fields are big-endian on the wire.
//
// The records are reference-counted command records (tag_st_obj); a record belongs to one
// thread at a time. The codecs that write and read them are in udt_codecs.h.
#pragma once

#include <cstdint>

#include "platform/object/object.h"
#include "platform/pack/bi_records.h"

inline constexpr uint8_t kUdtStartByte = 0x02;
inline constexpr uint8_t kUdtEndByte = 0x03;

// Fixed parts of a frame, start and end bytes included.
inline constexpr uint32_t kUdtV1HeaderBytes = 31;  // up to the body
inline constexpr uint32_t kUdtV1FrameOverhead = kUdtV1HeaderBytes + 1;
inline constexpr uint32_t kUdtV2HeaderBytes = 42;  // up to the extension
inline constexpr uint32_t kUdtV2FrameOverhead = kUdtV2HeaderBytes + 1;
// The length field is 16 bits wide: no frame may be longer.
inline constexpr uint32_t kUdtMaxFrameBytes = 0xFFFF;

// Sub-commands (version 2; version 1 uses the low byte).
enum UdtSubCommand : uint16_t {
  kUdtMediaUp = 0x1A1,         // client to server: media packet
  kUdtAck = 0x1A2,             // server to client: acknowledgement list
  kUdtMediaDown = 0x1A4,       // server to client: media of another user
  kUdtResendRequest = 0x1A5,   // client to server: resend request
  kUdtRequestList = 0x1A6,     // server to client: request list
  kUdtMediaResent = 0x1A8,     // server to client: resent media
  kUdtOutEmpty = 0x1AA,        // server to client: out-empty notice
  kUdtMediaDownAlt = 0x1F4,    // version 2 only, read as kUdtMediaDown
  kUdtMediaResentAlt = 0x1F8,  // version 2 only, read as kUdtMediaResent
};

// The version-1 form of a sub-command.
constexpr uint16_t UdtV1SubCommand(uint16_t sub_command) { return sub_command & 0xFF; }

// Stream sub-types of the version-2 header.
inline constexpr uint8_t kUdtSubTypeAudio = 1;

// Version 1 header record.
struct UDTCodecBaseEncode : tag_st_obj {
  uint8_t start_byte = kUdtStartByte;
  uint16_t length = 0;  // as read; the writer computes its own
  uint32_t sequence = 0;
  uint16_t sub_command = 0;
  uint32_t uin = 0;  // low 32 bits of the user id
  uint32_t room_id = 0;
  uint32_t context = 0;  // the word the server gave on entering the room
  uint16_t short_tick = 0;
  uint32_t tick = 0;
  tag_bi_buf body;
  uint8_t end_byte = kUdtEndByte;
};

// A received version-1 frame: the second sequence field is kept apart.
struct UDTCodecBaseDecode : UDTCodecBaseEncode {
  uint32_t sequence_copy = 0;
};

// Version 2 header record.
struct UDTCodecBaseEncode_V2 : tag_st_obj {
  uint8_t start_byte = kUdtStartByte;
  uint16_t length = 0;  // as read; the writer computes its own
  uint32_t sequence = 0;
  uint16_t sub_command = 0;
  uint64_t uin = 0;
  uint32_t room_id = 0;
  uint32_t context = 0;
  uint16_t short_tick = 0;
  uint64_t tick = 0;
  uint8_t sub_type = 0;
  uint32_t counter = 0;           // written; a reader leaves it 0
  uint16_t extension_length = 0;  // written as it stands; callers set it to extension.length()
  tag_bi_buf extension;
  tag_bi_buf body;
  uint8_t end_byte = kUdtEndByte;
};

// A received version-2 frame: the wire's counter lands in received_counter.
struct UDTCodecBaseDecode_V2 : UDTCodecBaseEncode_V2 {
  uint32_t received_counter = 0;
};
