// The raw room command: any sub-command, its body given as bytes by the caller and its reply
// body handed back as bytes. The caller's send record chooses the sub-commands, the tries and
// the interval; the room logic sends it as a binary request with the post flag.
#pragma once

#include "room/wire/cmd_records.h"

namespace Cs0xXX_0xXX {

// Writes the send record's raw body as it is; the reply record takes the send record's reply
// sub-command and, as its raw body, every byte of the reply's body (none when it is empty).
class CCmdCodec final : public CsCmdCodecT<tagCsCmdDataSend, tagCsCmdDataReply> {
 protected:
  void EncodeBody() override;
  void DecodeBody(uintptr_t send) override;
};

}  // namespace Cs0xXX_0xXX
