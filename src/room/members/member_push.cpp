/*
 * Reads the body of a member-change push into its record and writes the reply, failing the decode
 * as soon as a field cannot be read.
 */
#include "room/members/member_push.h"

namespace Sc0x19_0x1A {

bool CCmdCodec::EncodeReply(tagScPushDataReply* reply, CBIBuffer& body) {
  // A null reply or one of another type gives a null cast, and nothing is encoded.
  auto* own = dynamic_cast<tagDataReply*>(reply);
  return own != nullptr && Encode(own, body);
}

void CCmdCodec::DecodeBody(uintptr_t) {
  CBIPack& in = reader();
  tagDataRecv& out = response();
  uint16_t count = 0;
  if (!in.GetUInt16(count) || !in.GetUInt32(out.update_seq)) {
    Fail();
    return;
  }
  out.entries.clear();
  for (uint16_t i = 0; i < count; ++i) {
    tagEntry entry;
    if (!in.GetUInt16(entry.operation) || !in.GetUInt64(entry.uin) || !in.GetUInt8(entry.flag) ||
        !in.GetUInt8(entry.flag2)) {
      Fail();
      return;
    }
    out.entries.push_back(entry);
  }
  if (!in.GetUInt32(out.mode)) Fail();
}

}  // namespace Sc0x19_0x1A
