// Entering the room (0x109, reply 0x10A) as a PB frame, and leaving it (0x11, reply 0x12) as a
// request frame. The enter and quit handlers of the room logic send them.
#pragma once

#include <cstdint>

#include "room/messages/access_body_codec.h"
#include "room/records/ability_option.h"
#include "room/wire/cmd_records.h"

namespace Cs0x109_0x10A {

inline constexpr uint16_t kSubCmd = 0x109;
inline constexpr uint32_t kTries = 3;
inline constexpr uint32_t kIntervalMs = 1000;
// A request kind of all ones is left out of the request.
inline constexpr uint32_t kNoRequestKind = 0xFFFFFFFF;

struct tagDataSend : tagCsCmdDataSend {
  tagDataSend() {
    send_sub_command = kSubCmd;
    reply_sub_command = kSubCmd + 1;
    tries = kTries;
    interval_ms = kIntervalMs;
  }
  AVScopePtr<tagZUNAbilityOption> ability;
  uint32_t request_kind = kNoRequestKind;
  int32_t team_id = 0;
  uint32_t game_audio_mode = 0;
  uint32_t room_type = 0;
};

struct tagDataReply : tagCsCmdDataReply {
  tagDataReply() { reply_sub_command = kSubCmd + 1; }
  uint32_t value1 = 0;
  uint32_t room_id = 0;
  uint32_t identity = 0;
  uint32_t context = 0;
  uint32_t room_state = 0;  // 0: a new room
  AVScopePtr<tagAbilityOptionRes> ability;
  uint8_t server_flag = 0;
  uint32_t client_ip = 0;
  uint32_t room_type = 0;
};

class CCmdCodec final
    : public nsvyra::im::groupvideo::access::AccessCmdCodecT<
          tagDataSend, tagDataReply, nsvyra::im::groupvideo::access::kCreateRoomAndInField> {
 protected:
  bool WriteRequest(const tagDataSend& send,
                    nsvyra::im::groupvideo::access::GroupVideoBodyReq& body) override;
  bool ReadReply(const nsvyra::im::groupvideo::access::GroupVideoBodyRes& body,
                 tagDataReply& reply) override;
};

}  // namespace Cs0x109_0x10A

namespace Cs0x11_0x12 {

inline constexpr uint16_t kSubCmd = 0x11;
inline constexpr uint32_t kTries = 1;
inline constexpr uint32_t kIntervalMs = 1000;

struct tagDataSend : tagCsCmdDataSend {
  explicit tagDataSend(uint32_t quit_reason = 0) : reason(quit_reason) {
    send_sub_command = kSubCmd;
    reply_sub_command = kSubCmd + 1;
    tries = kTries;
    interval_ms = kIntervalMs;
  }
  uint32_t reason;
};

struct tagDataReply : tagCsCmdDataReply {
  tagDataReply() { reply_sub_command = kSubCmd + 1; }
  uint32_t value = 0;
};

class CCmdCodec final : public CsCmdCodecT<tagDataSend, tagDataReply> {
 protected:
  void EncodeBody() override;
  void DecodeBody(uintptr_t context) override;
};

}  // namespace Cs0x11_0x12
