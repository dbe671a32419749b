/*
 * Passes a command's body through as plain bytes in both directions, with no field parsing.
 */
#include "room/commands/raw_cmd.h"

namespace Cs0xXX_0xXX {

void CCmdCodec::EncodeBody() {
  if (request().raw_body.length() != 0) writer().PutBytes(request().raw_body.bytes());
}

void CCmdCodec::DecodeBody(uintptr_t send) {
  if (const auto* record = reinterpret_cast<const tagCsCmdDataSend*>(send)) {
    response().reply_sub_command = record->reply_sub_command;
  }
  std::span<const uint8_t> rest;
  const uint32_t length = reader().GetRemaining();
  // An empty body is not a failure: raw_body simply stays as it was.
  if (length == 0) return;
  if (!reader().GetBytesPtr(rest, length) || !response().raw_body.Assign(rest)) Fail();
}

}  // namespace Cs0xXX_0xXX
