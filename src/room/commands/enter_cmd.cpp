/*
 * Translates the enter and quit commands between their records and the wire. Entering uses a
 * protobuf body whose fields are marked one by one, and its reply also feeds the room's quality
 * record. Leaving uses a plain binary body of two words out and one word back.
 */
#include "room/commands/enter_cmd.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "room/connection/room_reports.h"
#include "room/records/ability_codec.h"

using nsvyra::im::groupvideo::access::GroupVideoBodyReq;
using nsvyra::im::groupvideo::access::GroupVideoBodyRes;

namespace Cs0x109_0x10A {

bool CCmdCodec::WriteRequest(const tagDataSend& send, GroupVideoBodyReq& body) {
  auto& request = body.create_room_and_in;
  if (!send.ability || !EncodeAbilityOption(*send.ability, &request.ability)) return false;
  request.SetHasBit(1);
  if (send.request_kind != kNoRequestKind) {
    nsvyra::av::SetField(request, 6, request.request_kind, send.request_kind);
  }
  // Widened through a signed 64-bit type so that the sign is kept: a team id of -1 is sent as 64
  // one bits.
  nsvyra::av::SetField(request, 8, request.team_id,
                       static_cast<uint64_t>(static_cast<int64_t>(send.team_id)));
  nsvyra::av::SetField(request, 9, request.game_audio_mode, send.game_audio_mode);
  nsvyra::av::SetField(request, 12, request.room_type, send.room_type);
  return true;
}

// Fields missing from the reply leave the record's defaults in place.
bool CCmdCodec::ReadReply(const GroupVideoBodyRes& body, tagDataReply& reply) {
  const auto& in = body.create_room_and_in;
  if (in.HasField(1)) reply.value1 = in.value1;
  if (in.HasField(2)) reply.room_id = in.room_id;
  if (in.HasField(3)) reply.identity = in.identity;
  if (in.HasField(4)) reply.context = in.context;
  if (in.HasField(5)) reply.room_state = in.room_state;
  bool ok = true;
  if (in.HasField(10)) {
    reply.ability = DecodeAbilityOptionRes(in.ability);
    // A bad ability block is only remembered here, so the remaining fields and the quality record
    // are still filled before the failure is returned.
    ok = static_cast<bool>(reply.ability);
  }
  reply.server_flag = static_cast<uint8_t>(in.server_flag);
  reply.client_ip = in.client_ip;
  reply.room_type = in.HasField(14) ? in.room_type : 0;
  // The collector keeps the room and its identity as one decimal number of both.
  char text[32];
  // Room 1234 of type 5 gives "12345". Two signed 32-bit numbers need at most 22 characters, so
  // the buffer is large enough.
  std::snprintf(text, sizeof text, "%d%d", static_cast<int32_t>(reply.room_id),
                static_cast<int32_t>(reply.room_type));
  // A room id of 2^31 or more prints as negative, and the combined number is then recorded as 0.
  const uint64_t combined = text[0] == '-' ? 0 : std::strtoull(text, nullptr, 10);
  const uint8_t flag = reply.server_flag;
  const uint32_t client_ip = reply.client_ip;
  const uint32_t room_id = reply.room_id;
  RoomQualityRecord([&](nsvyra::av::QualityStatRecord& record) {
    record.enterReplyFlag = flag;
    record.replyValueList.insert(client_ip);
    record.roomId = room_id;
    record.shortId = combined;
  });
  return ok;
}

}  // namespace Cs0x109_0x10A

namespace Cs0x11_0x12 {

void CCmdCodec::EncodeBody() {
  writer().PutUInt32(request().reason);
  writer().PutUInt32(0);
}

void CCmdCodec::DecodeBody(uintptr_t) {
  // A body too short for the word counts as undecodable.
  if (!reader().GetUInt32(response().value)) Fail();
}

}  // namespace Cs0x11_0x12
