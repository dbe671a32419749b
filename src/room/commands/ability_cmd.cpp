/*
 * Sends a changed ability record to the room server and passes the skip tables of the reply on to
 * the transport. The job wraps the record and posts it with a fresh codec. When an outcome comes
 * back, the base class runs the reply check first and the user callback second; after a timeout it
 * skips the check.
 */
#include "room/commands/ability_cmd.h"

#include <vector>

#include "room/connection/room_reports.h"
#include "room/records/ability_codec.h"

namespace pb = nsvyra::im::groupvideo::access;

namespace Cs0x1B9_0x1BA {

bool CCmdCodec::WriteRequest(const tagDataSend& send, pb::GroupVideoBodyReq& body) {
  // The ability is required: without one, or when it cannot be encoded, no request is produced.
  if (!send.ability || !EncodeAbilityOption(*send.ability, &body.change_ability.ability)) {
    return false;
  }
  body.change_ability.SetHasBit(1);
  return true;
}

bool CCmdCodec::ReadReply(const pb::GroupVideoBodyRes& body, tagDataReply& reply) {
  // A reply without the ability field is still good; the record's pointer stays null and no table
  // is applied.
  if (!body.change_ability.HasField(1)) return true;
  reply.ability = DecodeAbilityOptionRes(body.change_ability.ability);
  // A field that is present but does not decode leaves a null pointer, which makes the whole reply
  // fail.
  return static_cast<bool>(reply.ability);
}

bool CCsCmdJob::ChangeAVAbility(tagZUNAbilityOption* ability,
                                IZUNChangeAVAbilityCallback* callback) {
  if (!ability) {
    ROOM_LOG(kLogLevelError, "ChangeAVAbility", "ChangeAVAbility Param Error");
    return false;
  }
  auto send = MakeRef<tagDataSend>();
  send->ability = AVScopePtr<tagZUNAbilityOption>::Retain(ability);
  if (!SendCommand(send.get(), std::make_unique<CCmdCodec>(), CsFrameKind::kProtobuf,
                   /*post=*/true, callback)) {
    return false;
  }
  ROOM_LOG(kLogLevelInfo, "ChangeAVAbility", "ChangeAVAbility Start(dwFlags=%u)",
           ability->presence_mask);
  return true;
}

void CCsCmdJob::CheckReply(int32_t& result, tagDataSend*, tagDataReply* reply) {
  if (!reply || reply->ret_code != 0) {
    result = kCsCmdResultBadReply;
    return;
  }
  result = kCsCmdResultOk;
  if (reply->ability) {
    // The second argument tells the two tables apart: 0 for the other table, 1 for the
    // microphone's.
    RoomApplySkipTable(reply->ability->other_table, 0);
    RoomApplySkipTable(reply->ability->microphone_table, 1);
  }
}

void CCsCmdJob::Callback(int32_t result, tagDataSend* send, tagDataReply* reply) {
  ROOM_LOG(kLogLevelInfo, "Callback",
           "ChangeAVAbility Callback(eResult=%d, nRetCode=%d, dwFlags=%u)", result,
           reply ? reply->ret_code : kRetCodeNoReply,
           send && send->ability ? send->ability->presence_mask : 0);
  // Taking the callback empties the job's slot under the lock, and the call itself runs with the
  // lock free.
  if (AVScopePtr<IZUNChangeAVAbilityCallback> callback = TakeUserCallback()) {
    callback->OnAbilityResult(result, reply);
  }
}

}  // namespace Cs0x1B9_0x1BA
