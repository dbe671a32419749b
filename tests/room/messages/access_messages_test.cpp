// The access messages against hand-written protobuf bytes: the envelope rules (one command
// field, present even when empty; a missing field or required value refuses the body), nested
// and repeated messages, and a protobuf command carried through the packet coder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/clock.h"
#include "room/messages/access_body_codec.h"
#include "room/messages/access_head.h"
#include "room/messages/position_messages.h"
#include "room/wire/packet_coder.h"
#include "room/wire/sdk_env.h"
#include "support/hex.h"

namespace pb = nsvyra::im::groupvideo::access;
using nsvyra::av::SetField;
using testhex::ByteVector;

namespace {

// Copies the buffer's content into a vector, which can be compared with the bytes that ByteVector
// reads from hex text.
std::vector<uint8_t> Bytes(const CBIBuffer& buffer) {
  return {buffer.bytes().begin(), buffer.bytes().end()};
}

TEST(AccessBodyTest, EmptyCommandMessageIsStillWritten) {
  pb::GroupVideoBodyRes body;
  CBIBuffer out;
  ASSERT_TRUE(pb::SerializeAccessBody(body, pb::kSelectAbilityField, out));
  // 0x22 is 4 x 8 + 2: field 4, length-delimited. The 00 behind it is the length of the empty
  // message.
  EXPECT_EQ(Bytes(out), ByteVector("22 00"));
}

TEST(AccessBodyTest, NestedAndRepeatedFieldsAreWrittenInFieldOrder) {
  pb::GroupVideoBodyReq body;
  pb::GameReportReq& report = body.game_report;
  // A negative int32 is sign-extended to 64 bits before it is written, so -1 takes ten bytes: nine
  // FF and a 01.
  SetField(report, 1, report.x, -1);
  SetField(report, 2, report.y, 2);
  // A zero that has been set counts as present and is written as 18 00, unlike a field that was
  // left out.
  SetField(report, 3, report.z, 0);
  SetField(report, 4, report.range, 300);
  CBIBuffer out;
  ASSERT_TRUE(pb::SerializeAccessBody(body, pb::kGameReportField, out));
  // The tag 92 02 is 274 = 34 x 8 + 2, field 34. Its length 0x12 is 18: 11 bytes for x, 2 for y, 2
  // for z and 3 for the range, where 300 becomes AC 02.
  EXPECT_EQ(Bytes(out),
            ByteVector("92 02 12  08 FF FF FF FF FF FF FF FF FF 01  10 02  18 00  20 AC 02"));

  pb::GroupVideoBodyReq hello;
  pb::LostDataUploadReq& req = hello.lost_data_upload;
  SetField(req, 8, req.rtt_ms, 50);
  // No setter touches the audio message as a whole, so its presence, field 26, is marked by hand
  // on the parent.
  req.SetHasBit(26);
  pb::ChannelInfo* channel = req.audio.channels.Add();
  SetField(*channel, 1, channel->values[0], 1);
  ASSERT_TRUE(pb::SerializeAccessBody(hello, pb::kLostDataUploadField, out));
  // Outside in: field 3 with 9 bytes, field 8 with 50 (0x32), field 26 with 4 bytes, in it one
  // entry of repeated field 11 with 2 bytes, and in that field 1 with value 1.
  EXPECT_EQ(Bytes(out), ByteVector("1A 09  40 32  D2 01 04  5A 02  08 01"));
}

TEST(AccessBodyTest, BodyWithoutTheCommandFieldIsRefused) {
  struct Case {
    const char* what;
    const char* hex;
    uint32_t field;
    bool accepted;
  };
  // The malformed body announces five bytes and brings one. B2 02 is the tag of field 38; with
  // length 0 the team message is there but its required id is not, while 08 07 supplies id 7.
  const Case cases[] = {
      {"the command's field", "22 00", pb::kSelectAbilityField, true},
      {"another command's field", "22 00", pb::kCreateRoomAndInField, false},
      {"empty body", "", pb::kSelectAbilityField, false},
      {"malformed", "22 05 08", pb::kSelectAbilityField, false},
      {"team reply without its required team id", "B2 02 00", pb::kAudioModTeamField, false},
      {"team reply with its team id", "B2 02 02 08 07", pb::kAudioModTeamField, true},
  };
  for (const Case& c : cases) {
    // A new body for each case, so that fields parsed in one case cannot count as present in the
    // next.
    pb::GroupVideoBodyRes body;
    EXPECT_EQ(pb::ParseAccessBody(ByteVector(c.hex), c.field, body), c.accepted) << c.what;
  }
}

TEST(AccessBodyTest, HelloReplyCarriesItsKeyAndReports) {
  pb::GroupVideoBodyRes body;
  // The length 0x0E covers 2 + 4 + 4 + 2 + 2 bytes. Field 4 occurs twice, and its second, empty
  // occurrence still counts as a report.
  ASSERT_TRUE(
      pb::ParseAccessBody(ByteVector("1A 0E  08 0C  12 02 4B 32  22 02 08 01  22 00  38 05"),
                          pb::kLostDataUploadField, body));
  const pb::LostDataUploadRes& reply = body.lost_data_upload;
  EXPECT_EQ(reply.uplink_loss, 12u);
  EXPECT_EQ(reply.room_key, "K2");
  EXPECT_EQ(reply.reports.size(), 2);
  EXPECT_EQ(reply.room_type, 5u);
  EXPECT_FALSE(reply.HasField(3));
}

TEST(AccessBodyTest, TypeNamesFollowTheirNamespace) {
  EXPECT_EQ(pb::GroupVideoHead().GetTypeName(), "nsvyra.im.groupvideo.access.GroupVideoHead");
  EXPECT_EQ(pb::UDTParam().GetTypeName(), "nsvyra.im.groupvideo.access.UDTParam");
  EXPECT_EQ(nsvyra::im::groupvideo::DataControlExtent().GetTypeName(),
            "nsvyra.im.groupvideo.DataControlExtent");
}

// The game audio mode command, as a protobuf command codec writes and reads it.
struct ModeSend : tagCsCmdDataSend {
  uint32_t mode = 0;
};
// The flag starts out false and is set in ReadReply alone, so it shows that the reply went through
// the codec.
struct ModeReply : tagCsCmdDataReply {
  bool answered = false;
};
// The template argument names the envelope field of the command; the codec itself just fills the
// request message and reads the reply message.
class ModeCodec : public pb::AccessCmdCodecT<ModeSend, ModeReply, pb::kGameAudioModeField> {
 protected:
  bool WriteRequest(const ModeSend& send, pb::GroupVideoBodyReq& body) override {
    SetField(body.game_audio_mode, 1, body.game_audio_mode.mode, send.mode);
    return true;
  }
  bool ReadReply(const pb::GroupVideoBodyRes& body, ModeReply& reply) override {
    reply.answered = true;
    return true;
  }
};

TEST(AccessCommandTest, ProtobufCommandTravelsInAPBFrame) {
  // The 7 given here is the user number that comes back as field 3 of the head, the bytes 18 07.
  ZUNAPI_SetSDKEnv(1, 7, 0, 0);
  ManualClock clock;
  auto room = MakeRef<tagRoomInfo>();
  auto coder = AVScopePtr<IPacketCoder>::Adopt(new CPacketCoder(room, clock));
  auto send = MakeRef<ModeSend>();
  send->send_sub_command = 0x129;
  send->mode = 2;
  ModeCodec codec;
  CBIBuffer frame;
  ASSERT_TRUE(coder->EncodePBCsRequest(3, send.get(), &codec, frame));
  // Head: GroupVideoHead {1: 1, 2: {1: 3, 2: 0x129, 3: 7, 4: 0, 5: 0, 6: "", 7: 0, 8: 0}}.
  EXPECT_EQ(Bytes(frame),
            ByteVector("28 00000015 00000005"
                       " 08 01 12 11 08 03 10 A9 02 18 07 20 00 28 00 32 00 38 00 40 00"
                       " 8A 02 02 08 02 29"));

  AVScopePtr<tagPBCmdPacket> reply_frame;
  ASSERT_TRUE(coder->DecodePBPacket(
      ByteVector("28 00000009 00000003 08 01 12 05 08 03 10 AA 02 8A 02 00 29"), &reply_frame));
  AVScopePtr<tagCsCmdDataReply> reply;
  // No result in the head: refused.
  EXPECT_FALSE(coder->DecodePBCsResponse(reply_frame.get(), &codec, send.get(), &reply));
  // The same reply with 58 00 added, which is field 11 with value 0. Both lengths around it grow
  // by two: the frame's from 9 to 0x0B and the nested one from 5 to 7.
  ASSERT_TRUE(coder->DecodePBPacket(
      ByteVector("28 0000000B 00000003 08 01 12 07 08 03 10 AA 02 58 00 8A 02 00 29"),
      &reply_frame));
  ASSERT_TRUE(coder->DecodePBCsResponse(reply_frame.get(), &codec, send.get(), &reply));
  EXPECT_EQ(reply->ret_code, 0);
  // The cast holds because the reply record is of the codec's own reply type.
  EXPECT_TRUE(dynamic_cast<ModeReply*>(reply.get())->answered);
  // The reply of another command is not this command's reply.
  ASSERT_TRUE(coder->DecodePBPacket(
      ByteVector("28 0000000B 00000002 08 01 12 07 08 03 10 AA 02 58 00 22 00 29"), &reply_frame));
  // Sequence 3 and sub-command 0x12A are as before; the body has field 4 in place of field 33, and
  // that alone makes the decoder refuse it.
  EXPECT_FALSE(coder->DecodePBCsResponse(reply_frame.get(), &codec, send.get(), &reply));
}

}  // namespace
