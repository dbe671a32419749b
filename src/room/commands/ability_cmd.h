// The ability change (0x1B9, reply 0x1BA): the client's abilities sent again while in the
// room. The reply may carry the transport's skip tables, which go to the reliable-UDP
// transport.
#pragma once

#include <cstdint>

#include "room/commands/cs_cmd_job.h"
#include "room/messages/access_body_codec.h"
#include "room/records/ability_option.h"

namespace Cs0x1B9_0x1BA {

inline constexpr uint16_t kSubCmd = 0x1B9;

// The record holds its own reference to the ability, so the caller may drop its pointer once the
// send method returns.
struct tagDataSend : tagCsCmdDataSend {
  tagDataSend() {
    send_sub_command = kSubCmd;
    reply_sub_command = kSubCmd + 1;
    tries = 3;
    interval_ms = 1000;
  }
  AVScopePtr<tagZUNAbilityOption> ability;
};

// Starts with an empty ability, which the codec replaces only when the reply carries one.
struct tagDataReply : tagCsCmdDataReply {
  tagDataReply() { reply_sub_command = kSubCmd + 1; }
  AVScopePtr<tagAbilityOptionRes> ability;
};

// The template argument selects the change-ability member of the shared access body; the two
// overrides fill and read just that member.
class CCmdCodec final
    : public nsvyra::im::groupvideo::access::AccessCmdCodecT<
          tagDataSend, tagDataReply, nsvyra::im::groupvideo::access::kChangeAbilityField> {
 protected:
  bool WriteRequest(const tagDataSend& send,
                    nsvyra::im::groupvideo::access::GroupVideoBodyReq& body) override;
  bool ReadReply(const nsvyra::im::groupvideo::access::GroupVideoBodyRes& body,
                 tagDataReply& reply) override;
};

class IZUNChangeAVAbilityCallback : public AVObject {
 public:
  // `reply` can be null, for example after a timeout, so look at `result` before using it.
  virtual void OnAbilityResult(int32_t result, tagDataReply* reply) = 0;
};

// Keeps the base defaults: a second change is refused while one is pending, and the user callback
// is let go after the outcome.
class CCsCmdJob final
    : public CZUNCsCmdJobT<tagDataSend, tagDataReply, IZUNChangeAVAbilityCallback> {
 public:
  bool ChangeAVAbility(tagZUNAbilityOption* ability, IZUNChangeAVAbilityCallback* callback);

 protected:
  void CheckReply(int32_t& result, tagDataSend* send, tagDataReply* reply) override;
  void Callback(int32_t result, tagDataSend* send, tagDataReply* reply) override;
};

}  // namespace Cs0x1B9_0x1BA
