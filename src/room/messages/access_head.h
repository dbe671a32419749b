// The head of every protobuf signalling frame: GroupVideoHead (version 1) around the AccessHead
// with the frame's addressing and, in replies, its result. The client writes fields 1 to 8,
// the result (11) in the push replies it writes and the body extension (31) when the command
// carries one; the other fields are part of the schema and carried as they come.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "room/messages/access_message.h"

namespace nsvyra::im::groupvideo::access {

// Up to three values of the command in the head (the hello's round trip and audio figures).
struct SimpleBodyExt final : AccessMessage<SimpleBodyExt> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.SimpleBodyExt";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t first = 0;
  uint32_t second = 0;
  uint32_t third = 0;
};

struct SimpleBodyCreateRoomAndInRes final : AccessMessage<SimpleBodyCreateRoomAndInRes> {
  static constexpr std::string_view kTypeName =
      "nsvyra.im.groupvideo.access.SimpleBodyCreateRoomAndInRes";
  std::span<const FieldTableRow> GetFieldTable() const override;

  std::string bytes1;
  uint64_t value2 = 0;
  uint32_t value3 = 0;
};

// A reply extension; the client neither sets nor reads it.
struct SimpleBodyRspExt final : AccessMessage<SimpleBodyRspExt> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.SimpleBodyRspExt";
  std::span<const FieldTableRow> GetFieldTable() const override;

  SimpleBodyCreateRoomAndInRes create_room_and_in;
};

struct AccessHead final : AccessMessage<AccessHead> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.AccessHead";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t sequence = 0;                  // 1
  uint32_t sub_command = 0;               // 2
  uint64_t uin = 0;                       // 3
  uint32_t room_id = 0;                   // 4
  uint32_t context = 0;                   // 5
  std::string room_key;                   // 6
  uint32_t client_type = 0;               // 7
  uint32_t client_version = 0;            // 8
  uint32_t value9 = 0;                    // 9
  int32_t result = 0;                     // 11: RetCode of a reply
  std::string result_text;                // 12: GBK
  std::array<uint32_t, 6> values13_18{};  // 13 to 18
  SimpleBodyExt body_extension;           // 31
  uint32_t value32 = 0;                   // 32
  SimpleBodyRspExt reply_extension;       // 33
};

struct GroupVideoHead final : AccessMessage<GroupVideoHead> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.GroupVideoHead";
  static constexpr uint32_t kVersion = 1;
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t version = 0;  // 1: always kVersion
  AccessHead access;     // 2
};

}  // namespace nsvyra::im::groupvideo::access
