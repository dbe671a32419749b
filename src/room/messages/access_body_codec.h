// How a command with a protobuf body writes and reads it. The request or push reply goes into
// its field of the envelope (the has-bit set even when the message is empty) and the envelope
// is serialised; an envelope that serialises to nothing fails the encode. A reply or push is
// parsed from the frame body; a parse failure or a missing command field fails the decode.
//
//   class GameAudioModeCodec
//       : public AccessCmdCodecT<ModeSend, tagCsCmdDataReply, kGameAudioModeField> {
//     bool WriteRequest(const ModeSend& send, GroupVideoBodyReq& body) override {
//       SetField(body.game_audio_mode, 1, body.game_audio_mode.mode, send.mode);
//       return true;
//     }
//     bool ReadReply(const GroupVideoBodyRes& body, tagCsCmdDataReply& reply) override {
//       return true;
//     }
//   };
//
// A codec serves one call at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/pack/byte_buffer.h"
#include "room/messages/access_body.h"
#include "room/wire/cmd_records.h"

namespace nsvyra::im::groupvideo::access {

// The envelope fields of the commands.
inline constexpr uint32_t kCreateRoomAndInField = 1;
inline constexpr uint32_t kLostDataUploadField = 3;
inline constexpr uint32_t kSelectAbilityField = 4;
inline constexpr uint32_t kChangeAbilityField = 5;
inline constexpr uint32_t kQueryRoomInfoField = 10;
inline constexpr uint32_t kIpRedirectField = 16;
inline constexpr uint32_t kPushSpecUserlistField = 24;
inline constexpr uint32_t kGameAudioModeField = 33;
inline constexpr uint32_t kGameReportField = 34;
inline constexpr uint32_t kChangeRoomTypeField = 35;
inline constexpr uint32_t kAudioBanOrOnField = 36;
inline constexpr uint32_t kAudioModTeamField = 38;

// Marks the command's field present and serialises the envelope into `out`. False when it
// serialises to nothing.
bool SerializeAccessBody(MessageLite& envelope, uint32_t field, CBIBuffer& out);

// Parses the envelope from a frame body. False when it does not parse or lacks the field.
bool ParseAccessBody(std::span<const uint8_t> bytes, uint32_t field, MessageLite& envelope);

// A command codec with a protobuf body: the request into field `kField` of a
// GroupVideoBodyReq, the reply out of the same field of a GroupVideoBodyRes.
template <class Send, class Reply, uint32_t kField>
class AccessCmdCodecT : public CsCmdCodecT<Send, Reply> {
 public:
  bool Encode(Send* send, CBIBuffer& out) override {
    GroupVideoBodyReq body;
    return send != nullptr && WriteRequest(*send, body) && SerializeAccessBody(body, kField, out);
  }
  bool Decode(std::span<const uint8_t> bytes, AVScopePtr<Reply>* out,
              uintptr_t context = 0) override {
    if (out == nullptr) return false;
    *out = MakeRef<Reply>();
    GroupVideoBodyRes body;
    return ParseAccessBody(bytes, kField, body) && ReadReply(body, **out);
  }

 protected:
  // Fills the command's message of the envelope; false when it cannot.
  virtual bool WriteRequest(const Send& send, GroupVideoBodyReq& body) = 0;
  // Takes what the command reads from its reply message; false refuses the reply.
  virtual bool ReadReply(const GroupVideoBodyRes& body, Reply& reply) = 0;

  // The binary entries are not used by a protobuf command.
  void EncodeBody() override {}
  void DecodeBody(uintptr_t) override {}
};

// A push reply with a protobuf body: the reply message in field `kField` of a
// GroupVideoBodyRes, written by FillReply (by default: present, with no field set).
template <class Reply, uint32_t kField>
class AccessPushReplyCodecT : public ScPushReplyCodecT<Reply> {
 public:
  bool Encode(Reply* reply, CBIBuffer& out) override {
    GroupVideoBodyRes body;
    return reply != nullptr && FillReply(*reply, body) && SerializeAccessBody(body, kField, out);
  }

 protected:
  virtual bool FillReply(const Reply& reply, GroupVideoBodyRes& body) { return true; }
  void EncodeBody() override {}
};

}  // namespace nsvyra::im::groupvideo::access
