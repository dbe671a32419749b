/*
 * Asks for the room's member list and decodes the counted reply into a vector. The request carries
 * the caller's update sequence, and the reply brings the server's own. The job lets replies with
 * an error code through to its callback, so a good result alone does not prove that the list is
 * usable.
 */
#include "room/commands/fetch_all.h"

#include <algorithm>

namespace Cs0x0B_0x0C {

void CCmdCodec::EncodeBody() { writer().PutUInt32(request().update_seq); }

void CCmdCodec::DecodeBody(uintptr_t) {
  CBIPack& in = reader();
  tagDataReply& out = response();
  uint16_t count = 0;
  // The reads must follow the wire order, and the first one that fails ends the chain.
  if (!in.GetUInt32(out.first_word) || !in.GetUInt32(out.update_seq) || !in.GetUInt16(count)) {
    Fail();
    return;
  }
  out.members.clear();
  for (uint16_t i = 0; i < count; ++i) {
    tagUserInfo member;
    // Each member takes 10 bytes (8 + 1 + 1). If the data ends early, the unfinished member is not
    // added and the whole body fails.
    if (!in.GetUInt64(member.uin) || !in.GetUInt8(member.flag) || !in.GetUInt8(member.flag2)) {
      Fail();
      return;
    }
    out.members.push_back(member);
  }
  // The closing word is required even when the count is 0.
  if (!in.GetUInt32(out.last_word)) Fail();
}

bool CCsCmdJob::FetchAll(uint32_t update_seq, IFetchCallback* callback) {
  auto send = MakeRef<tagDataSend>(update_seq);
  const bool sent = SendCommand(send.get(), std::make_unique<CCmdCodec>(), CsFrameKind::kBinary,
                                /*post=*/false, callback);
  if (sent) {
    ROOM_LOG(kLogLevelInfo, "FetchAll", "FetchAll Start(dwSeq=%u)", update_seq);
  } else {
    ROOM_LOG(kLogLevelError, "FetchAll", "FetchAll Error");
  }
  return sent;
}

// Only a missing reply is bad here; a nonzero return code still gives an Ok result.
void CCsCmdJob::CheckReply(int32_t& result, tagDataSend*, tagDataReply* reply) {
  if (!reply) {
    result = kCsCmdResultBadReply;
    return;
  }
  result = kCsCmdResultOk;
  if (reply->ret_code != 0 || reply->members.empty()) return;
  // Our own absence from a non-empty list is only logged and does not change the result.
  const bool self_found =
      std::any_of(reply->members.begin(), reply->members.end(),
                  [this](const tagUserInfo& member) { return member.uin == self_uin_; });
  if (!self_found) {
    ROOM_LOG(kLogLevelError, "CheckReply", "SelfUin is not found in Cs0x0B_0x0C ReplyData");
  }
}

void CCsCmdJob::Callback(int32_t result, tagDataSend*, tagDataReply* reply) {
  ROOM_LOG(kLogLevelInfo, "Callback", "FetchAll Callback(eResult=%d, nRetCode=%d)", result,
           reply ? reply->ret_code : kRetCodeNoReply);
  if (AVScopePtr<IFetchCallback> callback = TakeUserCallback()) {
    callback->OnFetchResult(result, reply);
  }
}

}  // namespace Cs0x0B_0x0C
