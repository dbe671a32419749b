// The room setting commands, each a PB frame sent with the post flag: the game audio mode
// (0x129), the game report of the own position (0x12B, one try), the team id (0x387) and the
// room type (0x7B9). A reply is accepted when its command message is present; the team reply
// must carry its team id, which the callback receives.
#pragma once

#include <cstdint>

#include "room/commands/cs_cmd_job.h"
#include "room/messages/access_body_codec.h"

// Whom a setting command reports to: the result, the reply (none without one) and, for the
// team id, the reply's team value (0 otherwise).
class IZUNSettingCallback : public AVObject {
 public:
  virtual void OnSettingResult(int32_t result, tagCsCmdDataReply* reply, uint32_t value) = 0;
};

struct tagSettingSend : tagCsCmdDataSend {
  tagSettingSend(uint16_t sub_command, uint32_t command_tries) {
    send_sub_command = sub_command;
    reply_sub_command = static_cast<uint16_t>(sub_command + 1);
    tries = command_tries;
    interval_ms = 1000;
  }
  int32_t x = 0, y = 0, z = 0;  // the game report
  uint32_t first = 0;           // mode, range, team id or the first room-type value
  uint32_t second = 0;          // the second room-type value
};

struct tagSettingReply : tagCsCmdDataReply {
  uint32_t value = 0;  // the team reply's team id
};

// One job for each setting command; `kSubCmd` names it.
class CSettingJob final
    : public CZUNCsCmdJobT<tagSettingSend, tagSettingReply, IZUNSettingCallback> {
 public:
  static constexpr uint16_t kGameAudioMode = 0x129;
  static constexpr uint16_t kGameReport = 0x12B;
  static constexpr uint16_t kTeamId = 0x387;
  static constexpr uint16_t kRoomType = 0x7B9;

  explicit CSettingJob(uint16_t sub_command) : sub_command_(sub_command) {}
  uint16_t sub_command() const { return sub_command_; }
  bool Send(AVScopePtr<tagSettingSend> send, IZUNSettingCallback* callback);
  AVScopePtr<tagSettingSend> NewSend() const;

 protected:
  void Callback(int32_t result, tagSettingSend* send, tagSettingReply* reply) override;

 private:
  const uint16_t sub_command_;
};
