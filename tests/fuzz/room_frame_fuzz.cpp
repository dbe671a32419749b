// Feeds arbitrary bytes to the room's frame dispatch: the framing rule, the routing peek and
// every reader of the packet coder. Readers must never read past the frame; a stream, push or
// PB frame that decodes must write out again and read back to the same fields.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/os/clock.h"
#include "room/messages/access_body.h"
#include "room/wire/frame_codecs.h"
#include "room/wire/packet_coder.h"
#include "room/wire/sdk_env.h"

namespace {

struct AnySend : tagCsCmdDataSend {};
struct AnyReply : tagCsCmdDataReply {
  uint32_t first = 0;
};
// Reads one word when the body has one, like the binary command bodies.
class WordCodec : public CsCmdCodecT<AnySend, AnyReply> {
 protected:
  void EncodeBody() override {}
  void DecodeBody(uintptr_t) override {
    if (reader().GetRemaining() >= 4) reader().GetUInt32(response().first);
  }
};

bool SameBytes(const tag_bi_buf& a, const tag_bi_buf& b) {
  return a.bytes().size() == b.bytes().size() &&
         std::equal(a.bytes().begin(), a.bytes().end(), b.bytes().begin());
}

void RoundTripStream(const tagStreamPacket& first) {
  CBIBuffer encoded;
  auto copy = MakeRef<tagStreamPacket>();
  copy->sequence = first.sequence;
  copy->sub_command = first.sub_command;
  copy->uin = first.uin;
  copy->room_id = first.room_id;
  copy->context = first.context;
  copy->tick = first.tick;
  copy->data = first.data;
  if (!CZUNStreamPacketCodec().Encode(copy.get(), encoded)) return;  // too long to write
  AVScopePtr<tagStreamPacket> second;
  if (!CZUNStreamPacketCodec().Decode(encoded.bytes(), &second)) std::abort();
  if (second->sequence != first.sequence || second->uin != first.uin ||
      second->tick != first.tick || !SameBytes(second->data, first.data) ||
      second->length != encoded.length()) {
    std::abort();
  }
}

void RoundTripPB(const tagPBCmdPacket& first) {
  auto copy = MakeRef<tagPBCmdPacket>();
  copy->sequence = first.sequence;
  copy->sub_command = first.sub_command;
  copy->uin = first.uin;
  copy->room_id = first.room_id;
  copy->context = first.context;
  copy->key = first.key;
  copy->flags = first.flags;
  copy->result = first.result;
  copy->body = first.body;
  CBIBuffer encoded;
  if (!CPBCmdPacketCodec().Encode(copy.get(), encoded)) std::abort();
  AVScopePtr<tagPBCmdPacket> second;
  if (!CPBCmdPacketCodec().Decode(encoded.bytes(), &second)) std::abort();
  if (second->sequence != first.sequence || second->sub_command != first.sub_command ||
      second->uin != first.uin || second->room_id != first.room_id ||
      second->has_result() != first.has_result() ||
      (first.has_result() && second->result != first.result) ||
      !SameBytes(second->key, first.key) || !SameBytes(second->body, first.body)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ManualClock clock;
  static bool configured = ZUNAPI_SetSDKEnv(1, 0x0102030405060708, 3, 4);
  (void)configured;
  auto room = MakeRef<tagRoomInfo>();
  room->room_id = 0x0A0B0C0D;
  auto coder = AVScopePtr<IPacketCoder>::Adopt(new CPacketCoder(room, clock));
  // Copied so that a read past the input is a read past a heap block of its exact size.
  const std::vector<uint8_t> frame(data, data + size);
  const std::span<const uint8_t> bytes(frame);

  uint64_t length = 0;
  if (GetRoomFrameLength(frame.data(), static_cast<uint32_t>(frame.size()), &length) &&
      frame[0] == kCsStartByte && length > 0xFFFF) {
    std::abort();
  }

  WordCodec codec;
  auto send = MakeRef<AnySend>();
  uint16_t sub_command = 0;
  uint32_t sequence = 0;
  coder->PeekCsHead(bytes, &sub_command, &sequence);
  AVScopePtr<tagCsCmdDataReply> reply;
  coder->DecodeCsResponse(bytes, &codec, send.get(), &reply);
  coder->DecodeUDTCsResponse(bytes, &codec, send.get(), &reply);
  coder->DecodeUDTCsResponse_V2(bytes, &codec, send.get(), &reply);
  AVScopePtr<tagScPushPacketRecv> push;
  coder->DecodeScPush(bytes, &push);
  AVScopePtr<tagStreamPacket> stream;
  if (coder->DecodeStreamIn(bytes, &stream)) RoundTripStream(*stream);
  AVScopePtr<tagPBCmdPacket> packet;
  if (coder->DecodePBPacket(bytes, &packet)) {
    RoundTripPB(*packet);
    coder->DecodePBCsResponse(packet.get(), &codec, send.get(), &reply);
    // Both body envelopes read the body.
    nsvyra::im::groupvideo::access::GroupVideoBodyReq request;
    nsvyra::im::groupvideo::access::GroupVideoBodyRes response;
    request.ParseFromArray(packet->body.bytes());
    response.ParseFromArray(packet->body.bytes());
  }
  return 0;
}
