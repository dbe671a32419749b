// Feeds arbitrary bytes to the body readers of the room's pushes and command replies: the
// member-change, merged-part and kick-out pushes, and the fetch-all, quit, enter and hello
// replies. The first byte picks the reader. A reader must never read past the body, and a
// member-change push that reads must hold no more entries than its bytes can carry.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "room/commands/enter_cmd.h"
#include "room/commands/fetch_all.h"
#include "room/commands/hello_cmd.h"
#include "room/logic/kick_out.h"
#include "room/logic/merge_packet.h"
#include "room/members/member_push.h"

namespace {

template <class Codec, class Record>
void ReadPush(std::span<const uint8_t> body) {
  Codec codec;
  AVScopePtr<Record> out;
  codec.Decode(body, &out);
}

template <class Codec>
void ReadReply(std::span<const uint8_t> body) {
  Codec codec;
  AVScopePtr<tagCsCmdDataReply> out;
  codec.DecodeReply(body, nullptr, &out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> body(data + 1, size - 1);
  switch (data[0] % 7) {
    case 0: {
      Sc0x19_0x1A::CCmdCodec codec;
      AVScopePtr<Sc0x19_0x1A::tagDataRecv> push;
      // Each entry takes 12 bytes after the 6-byte head.
      if (codec.Decode(body, &push) && push->entries.size() * 12 + 10 > body.size()) abort();
      break;
    }
    case 1:
      ReadPush<Sc0x23_0x24::CCmdCodec, Sc0x23_0x24::tagDataRecv>(body);
      break;
    case 2:
      ReadPush<Sc0x62_0x63::CCmdCodec, Sc0x62_0x63::tagDataRecv>(body);
      break;
    case 3:
      ReadReply<Cs0x0B_0x0C::CCmdCodec>(body);
      break;
    case 4:
      ReadReply<Cs0x11_0x12::CCmdCodec>(body);
      break;
    case 5:
      ReadReply<Cs0x109_0x10A::CCmdCodec>(body);
      break;
    default:
      ReadReply<Cs0x115_0x116::CCmdCodec>(body);
      break;
  }
  return 0;
}
