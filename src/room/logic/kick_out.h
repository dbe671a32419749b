// The kick-out push (0x62, answered with 0x63): the server removes this client.
//
//   body: u32; u16; u8 client type; u32     reply body: u32 0
#pragma once

#include <cstdint>

#include "platform/pack/cmd_codec.h"
#include "room/wire/cmd_records.h"

namespace Sc0x62_0x63 {

inline constexpr uint16_t kSubCmd = 0x62;

struct tagDataRecv : tag_pt_obj {
  uint32_t first = 0;
  uint16_t second = 0;
  uint8_t client_type = 0;
  uint32_t fourth = 0;
};

struct tagDataReply : tagScPushDataReply {
  tagDataReply() { reply_sub_command = kSubCmd + 1; }
};

class CCmdCodec final : public CBICmdCodecBase<tagDataReply, tagDataRecv>,
                        public IScPushReplyCodec {
 public:
  bool EncodeReply(tagScPushDataReply* reply, CBIBuffer& body) override {
    auto* own = dynamic_cast<tagDataReply*>(reply);
    return own != nullptr && Encode(own, body);
  }

 protected:
  void EncodeBody() override { writer().PutUInt32(0); }
  void DecodeBody(uintptr_t) override {
    tagDataRecv& out = response();
    if (!reader().GetUInt32(out.first) || !reader().GetUInt16(out.second) ||
        !reader().GetUInt8(out.client_type) || !reader().GetUInt32(out.fourth)) {
      Fail();
    }
  }
};

}  // namespace Sc0x62_0x63
