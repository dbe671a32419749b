/*
 * Turns one kind of send record into one of four protobuf messages and reads the matching reply,
 * with the sub-command number choosing the branch at each step. NewSend makes the record, the
 * caller fills in the fields its sub-command uses, and Send pairs it with a codec built for the
 * same number. That codec replaces Encode and Decode as a whole, so its body hooks are empty.
 * Callback logs the outcome and then reports it to the user callback.
 */
#include "room/commands/setting_cmds.h"

#include <memory>

namespace pb = nsvyra::im::groupvideo::access;
using nsvyra::av::SetField;

namespace {

// Writes and reads the message of one setting command.
class SettingCodec final : public CsCmdCodecT<tagSettingSend, tagSettingReply> {
 public:
  explicit SettingCodec(uint16_t sub_command) : sub_command_(sub_command) {}

  bool Encode(tagSettingSend* send, CBIBuffer& out) override {
    if (!send) return false;
    pb::GroupVideoBodyReq body;
    switch (sub_command_) {
      case CSettingJob::kGameAudioMode:
        SetField(body.game_audio_mode, 1, body.game_audio_mode.mode, send->first);
        return pb::SerializeAccessBody(body, pb::kGameAudioModeField, out);
      case CSettingJob::kGameReport: {
        auto& m = body.game_report;
        SetField(m, 1, m.x, send->x);
        SetField(m, 2, m.y, send->y);
        SetField(m, 3, m.z, send->z);
        SetField(m, 4, m.range, send->first);
        return pb::SerializeAccessBody(body, pb::kGameReportField, out);
      }
      case CSettingJob::kTeamId:
        // The value is widened with its sign: 5 stays 5, but 0xFFFFFFFF goes out as
        // 0xFFFFFFFFFFFFFFFF.
        SetField(body.audio_mod_team, 1, body.audio_mod_team.team_id,
                 static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(send->first))));
        return pb::SerializeAccessBody(body, pb::kAudioModTeamField, out);
      case CSettingJob::kRoomType:
        SetField(body.change_room_type, 1, body.change_room_type.room_type, send->first);
        SetField(body.change_room_type, 2, body.change_room_type.value, send->second);
        return pb::SerializeAccessBody(body, pb::kChangeRoomTypeField, out);
      default:
        return false;
    }
  }
  bool Decode(std::span<const uint8_t> bytes, AVScopePtr<tagSettingReply>* out,
              uintptr_t = 0) override {
    if (!out) return false;
    *out = MakeRef<tagSettingReply>();
    (*out)->reply_sub_command = static_cast<uint16_t>(sub_command_ + 1);
    // The reply record is already in *out here, so a parse that fails below leaves one behind.
    // Only the return value tells success from failure.
    pb::GroupVideoBodyRes body;
    switch (sub_command_) {
      case CSettingJob::kGameAudioMode:
        return pb::ParseAccessBody(bytes, pb::kGameAudioModeField, body);
      case CSettingJob::kGameReport:
        return pb::ParseAccessBody(bytes, pb::kGameReportField, body);
      case CSettingJob::kTeamId:
        if (!pb::ParseAccessBody(bytes, pb::kAudioModTeamField, body) ||
            !body.audio_mod_team.HasField(1)) {
          return false;
        }
        (*out)->value = static_cast<uint32_t>(body.audio_mod_team.team_id);
        return true;
      case CSettingJob::kRoomType:
        return pb::ParseAccessBody(bytes, pb::kChangeRoomTypeField, body);
      default:
        return false;
    }
  }

 protected:
  void EncodeBody() override {}
  void DecodeBody(uintptr_t) override {}

 private:
  const uint16_t sub_command_;
};

}  // namespace

AVScopePtr<tagSettingSend> CSettingJob::NewSend() const {
  return MakeRef<tagSettingSend>(sub_command_, sub_command_ == kGameReport ? 1 : 3);
}

// The record should come from this job's NewSend. Its sub-command numbers were set there, while
// the codec picks its message by the job's own number, and the two must agree.
bool CSettingJob::Send(AVScopePtr<tagSettingSend> send, IZUNSettingCallback* callback) {
  return SendCommand(send.get(), std::make_unique<SettingCodec>(sub_command_),
                     CsFrameKind::kProtobuf, /*post=*/true, callback);
}

void CSettingJob::Callback(int32_t result, tagSettingSend*, tagSettingReply* reply) {
  const int32_t ret_code = reply ? reply->ret_code : kRetCodeNoReply;
  switch (sub_command_) {
    case kGameAudioMode:
      ROOM_LOG(kLogLevelInfo, "Callback", "ChangeAudioMode Callback(eResult=%d, nRetCode=%d)",
               result, ret_code);
      break;
    case kGameReport:
      ROOM_LOG(kLogLevelDebug, "Callback", "GameReport Callback(eResult=%d, nRetCode=%d)", result,
               ret_code);
      break;
    case kTeamId:
      ROOM_LOG(kLogLevelInfo, "Callback", "SendC2Cdata Callback(eResult=%d, nRetCode=%d)", result,
               ret_code);
      break;
    case kRoomType:
      ROOM_LOG(kLogLevelInfo, "Callback", "ChangeRoomType Callback(eResult=%d, nRetCode=%d)",
               result, ret_code);
      break;
    default:
      break;
  }
  if (AVScopePtr<IZUNSettingCallback> callback = TakeUserCallback()) {
    callback->OnSettingResult(result, reply, reply ? reply->value : 0);
  }
}
