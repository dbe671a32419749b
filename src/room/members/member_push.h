// The member-change push (0x19, answered with 0x1A): the server's incremental changes of the
// member list, numbered by an update sequence.
//
//   body: u16 count; u32 update sequence; count x {u16 operation, u64 uin, u8 flag,
//         u8 second flag}; u32 mode          (big-endian)
//   reply body: u32 0
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/object/record.h"
#include "platform/pack/cmd_codec.h"
#include "room/wire/cmd_records.h"

namespace Sc0x19_0x1A {

inline constexpr uint16_t kSubCmd = 0x19;

enum Operation : uint16_t {
  kAdd = 1,
  kRemove = 2,
  kUpdate = 3,
  kUserDeleted = 4,
  kRoomDeleted = 5,
};

// With this mode a removed member stays in the list, marked as quitted.
inline constexpr uint32_t kModeKeepQuitted = 1;

struct tagEntry {
  uint64_t uin = 0;
  uint8_t flag = 0;
  uint8_t flag2 = 0;
  uint16_t operation = 0;
};

struct tagDataRecv : tag_pt_obj {
  uint32_t update_seq = 0;
  std::vector<tagEntry> entries;
  uint32_t mode = 0;
};

struct tagDataReply : tagScPushDataReply {
  tagDataReply() { reply_sub_command = kSubCmd + 1; }
};

// Reads the push body; writes the reply body.
class CCmdCodec final : public CBICmdCodecBase<tagDataReply, tagDataRecv>,
                        public IScPushReplyCodec {
 public:
  bool EncodeReply(tagScPushDataReply* reply, CBIBuffer& body) override;

 protected:
  void EncodeBody() override { writer().PutUInt32(0); }
  void DecodeBody(uintptr_t context) override;
};

}  // namespace Sc0x19_0x1A
