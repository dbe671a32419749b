/*
 * Copies an audio route record field by field into a protobuf request body and sends it as a
 * posted command. The route travels inside the send record, so Callback reads it back from there
 * and not from the job.
 */
#include "room/commands/route_cmd.h"

namespace pb = nsvyra::im::groupvideo::access;
using nsvyra::av::SetField;

namespace Cs0x187_0x188 {

bool CCmdCodec::WriteRequest(const tagDataSend& send, pb::GroupVideoBodyReq& body) {
  auto& m = body.audio_ban_or_on;
  const AudioRouteRecord& r = send.route;
  SetField(m, 1, m.src_account, r.uint64_src_account);
  SetField(m, 2, m.cover_flag, r.cover_flag);
  // Field numbers 3 and 6 are not passed to SetField: the two lists take those places, and each
  // entry is added as a message with its own fields 1 and 2.
  for (const AudioRouteEntry& entry : r.recv_list) {
    pb::AudioUserInfo* user = m.recv_list.Add();
    SetField(*user, 1, user->uin, entry.account);
    SetField(*user, 2, user->value, entry.kind);
  }
  SetField(m, 4, m.opr_all, r.uint32_opr_all);
  SetField(m, 5, m.send_flag, r.uint32_send_flag);
  for (const AudioRouteEntry& entry : r.send_list) {
    pb::AudioUserInfo* user = m.send_list.Add();
    SetField(*user, 1, user->uin, entry.account);
    SetField(*user, 2, user->value, entry.kind);
  }
  SetField(m, 7, m.send_all_flag, r.uint32_send_all_flag);
  return true;
}

bool CCsCmdJob::Send(const AudioRouteRecord& route, IZUNChangeAudioBlackListCallback* callback) {
  auto send = MakeRef<tagDataSend>();
  send->route = route;
  return SendCommand(send.get(), std::make_unique<CCmdCodec>(), CsFrameKind::kProtobuf,
                     /*post=*/true, callback);
}

void CCsCmdJob::Callback(int32_t result, tagDataSend* send, tagDataReply* reply) {
  ROOM_LOG(kLogLevelInfo, "Callback", "ChangeAudioMode Callback(eResult=%d, nRetCode=%d)", result,
           reply ? reply->ret_code : kRetCodeNoReply);
  if (AVScopePtr<IZUNChangeAudioBlackListCallback> callback = PeekUserCallback()) {
    // The route and the reply may each be null, so the receiver must check both.
    callback->OnRouteResult(result, send ? &send->route : nullptr, reply);
  }
}

}  // namespace Cs0x187_0x188
