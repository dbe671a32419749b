// The application-server command that admits a client to a room: command 0x01 with its reply
// 0x02, carried inside an IM-channel service command. All integers are big-endian.
//
//   request packet: u16 0, u16 462, u16 packet sequence, u32 0, u16 command 1, u64 user number,
//                   u8 room key length, room key, u32 server room number, request body
//   request body:   u16 request kind, u32 stamp, u16 item count, items (u16 tag, u16 length,
//                   value; ascending tags), u32 attempt sequence
//   reply packet:   u16, u16, u16, u32, u16 (not used), u32 result, u16 text length, text, body
//   reply body:     u8 room key length, room key, u8, u8, u16, u16 (not used), u8 server count,
//                   servers (u32 address as on the wire, u16 port, u8 flags: 0x01 TCP, 0x80 oc),
//                   u32 (not used)
//
// A packet or body that ends before any of its fields does not decode. Plain records and
// codecs; not thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/room_server_info.h"
#include "platform/object/object.h"
#include "platform/pack/cmd_codec.h"

namespace nsvyra::av::multi::app {

inline constexpr uint16_t kEnterRoomCommand = 0x01;
inline constexpr uint16_t kPacketFirstWord = 0;
inline constexpr uint16_t kPacketSecondWord = 462;
// The room id item carries at most this many bytes of the room id.
inline constexpr size_t kRoomIdItemMaxBytes = 127;
inline constexpr uint8_t kServerFlagTcp = 0x01;
inline constexpr uint8_t kServerFlagOc = 0x80;

// Item tags of the request body.
enum EnterRoomItem : uint16_t {
  kItemOne = 1,
  kItemTerminalKind = 4,
  kItemFive = 5,
  kItemAppId = 11,
  kItemTwelve = 12,
  kItemFourteen = 14,
  kItemAuthBuffer = 15,
  kItemTwentyOne = 21,
  kItemSdkVersion = 22,
  kItemRoomId = 36,
  kItemThirtySeven = 37,
};

struct EnterRoomRequest : tag_st_obj {
  uint16_t packet_sequence = 0;  // 0 until the network gives one
  uint16_t command = kEnterRoomCommand;
  uint16_t request_kind = 0;
  uint32_t stamp = 0;
  std::map<uint16_t, std::vector<uint8_t>> items;
  uint32_t attempt_sequence = 0;
};

struct EnterRoomResponse : tag_st_obj {
  uint32_t result = 0;
  std::string text;
  std::vector<uint8_t> room_key;
  std::vector<RoomServerInfo> servers;
};

class EnterRoomCodec final : public CBICmdCodecBase<EnterRoomRequest, EnterRoomResponse> {
 protected:
  void EncodeBody() override;
  void DecodeBody(uintptr_t context) override;
};

// The command packet around a body.
struct CsCmdPacketRequest : tag_st_obj {
  uint16_t packet_sequence = 0;
  uint16_t command = kEnterRoomCommand;
  uint64_t user_number = 0;
  std::vector<uint8_t> room_key;  // at most 255 bytes are sent
  uint32_t server_room_number = 0;
  CBIBuffer body;
};

struct CsCmdPacketResponse : tag_st_obj {
  uint32_t result = 0;
  std::string text;
  std::vector<uint8_t> body;
};

class CsCmdPacketCodec final : public CBICmdCodecBase<CsCmdPacketRequest, CsCmdPacketResponse> {
 protected:
  void EncodeBody() override;
  void DecodeBody(uintptr_t context) override;
};

}  // namespace nsvyra::av::multi::app
