// The room query and member-list push of the schema; the client neither sends nor reads them,
// but a server may, and they are parsed and carried like any other message.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "room/messages/access_message.h"

namespace nsvyra::im::groupvideo::access {

struct AccountInfo final : AccessMessage<AccountInfo> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.AccountInfo";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint64_t value1 = 0;
  uint32_t value2 = 0;
  uint32_t value3 = 0;
  uint64_t value4 = 0;
  uint32_t value5 = 0;
  bool flag6 = false;
  bool flag7 = false;
  bool flag8 = false;
  uint32_t value9 = 0;
};

struct QueryRoomInfoReq final : AccessMessage<QueryRoomInfoReq> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.QueryRoomInfoReq";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t value1 = 0;
};

struct QueryRoomInfoRes final : AccessMessage<QueryRoomInfoRes> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.QueryRoomInfoRes";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t value1 = 0;
  uint32_t value2 = 0;
  RepeatedPtrField<AccountInfo> accounts;
  uint32_t value4 = 0;
};

struct S2CPushSpecUserlistReq final : AccessMessage<S2CPushSpecUserlistReq> {
  static constexpr std::string_view kTypeName =
      "nsvyra.im.groupvideo.access.S2CPushSpecUserlistReq";
  std::span<const FieldTableRow> GetFieldTable() const override;

  RepeatedPtrField<AccountInfo> accounts;
  uint32_t value2 = 0;
  uint32_t value3 = 0;
  uint64_t value4 = 0;
};

struct S2CPushSpecUserlistRes final : AccessMessage<S2CPushSpecUserlistRes> {
  static constexpr std::string_view kTypeName =
      "nsvyra.im.groupvideo.access.S2CPushSpecUserlistRes";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t result = 0;
};

}  // namespace nsvyra::im::groupvideo::access
