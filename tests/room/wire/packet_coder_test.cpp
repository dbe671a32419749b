// The signalling frames against hand-written bytes: every frame the coder writes is compared
// with a frame spelt out field by field, and every reader is given hand-written frames.
#include "room/wire/packet_coder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/clock.h"
#include "room/wire/frame_codecs.h"
#include "room/wire/sdk_env.h"
#include "support/hex.h"

namespace {

using testhex::ByteVector;

// Builds each frame through one coder over a hand-moved clock and compares the result with bytes
// typed in by hand, then feeds hand-typed frames to the decoders and checks the records that come
// out. The fixture's room record supplies room id, context and key, the SDK environment the uin,
// and the clock the ticks and receive times. Small codecs stand in for real commands, so a body is
// either one number or a fixed run of bytes. The tests change the room, the clock or the
// environment after the coder is made and expect the next call to follow the change.
constexpr uint64_t kSelfUin = 0x0102030405060708;
// The three constants share no byte value, so a swapped byte order or a field written in another's
// place shows up in the comparison.
constexpr uint32_t kRoomId = 0x0A0B0C0D;
constexpr uint32_t kContext = 0x11223344;

// A command whose body is one 32-bit value, read back from the reply body.
struct ValueSend : tagCsCmdDataSend {
  // A record type of its own, so that a plain tagCsCmdDataSend handed to ValueCodec can be told
  // apart and refused.
  uint32_t value = 0;
};
struct ValueReply : tagCsCmdDataReply {
  uint32_t value = 0;
};
// The body is four bytes, high byte first: 42 travels as 00 00 00 2A. DecodeBody ignores what
// GetUInt32 returns, yet a one-byte body must still fail the whole decode, so the codec's caller
// has to learn of a short read from somewhere other than this override.
class ValueCodec : public CsCmdCodecT<ValueSend, ValueReply> {
 protected:
  void EncodeBody() override { writer().PutUInt32(request().value); }
  void DecodeBody(uintptr_t) override { reader().GetUInt32(response().value); }
};

// Writes a fixed run of bytes as its body, whatever the record holds.
class FixedBodyCodec : public CsCmdCodecT<tagCsCmdDataSend, tagCsCmdDataReply> {
 public:
  // Keeps its own copy of the body, so one codec can encode repeatedly. It is typed on the plain
  // send record, which lets tests pass tagCsCmdDataSend without deriving from it. An empty vector
  // gives a frame with no body at all.
  explicit FixedBodyCodec(std::vector<uint8_t> body) : body_(std::move(body)) {}

 protected:
  void EncodeBody() override { writer().PutBytes(body_); }
  void DecodeBody(uintptr_t) override {}

 private:
  std::vector<uint8_t> body_;
};

// Copies the buffer into a vector so that gtest can compare it with ByteVector and print both
// sides on a mismatch.
std::vector<uint8_t> Bytes(const CBIBuffer& buffer) {
  return {buffer.bytes().begin(), buffer.bytes().end()};
}

class PacketCoderTest : public testing::Test {
 protected:
  void SetUp() override {
    // The environment is process-wide and one test below changes the uin, so it is set afresh
    // before each test.
    ZUNAPI_SetSDKEnv(1400, kSelfUin, 3, 4);
    room_ = MakeRef<tagRoomInfo>();
    room_->room_id = kRoomId;
    room_->context = kContext;
    const std::vector<uint8_t> key = {0xAA, 0xBB, 0xCC};
    // Three bytes, so a request's length is 27 + 3 + body wherever this key is left in place.
    room_->SetRoomKey(key);
    coder_ = AVScopePtr<IPacketCoder>::Adopt(new CPacketCoder(room_, clock_));
  }

  // Declared before the coder because members are destroyed in reverse order: the coder reads this
  // clock and must go first. The start value has eight different hex digits, which makes a tick
  // cut to its low half recognisable in a frame.
  ManualClock clock_{0x12345678};
  AVScopePtr<tagRoomInfo> room_;
  AVScopePtr<IPacketCoder> coder_;
};

TEST_F(PacketCoderTest, RequestFrameCarriesHeaderKeyAndBody) {
  auto send = MakeRef<tagCsCmdDataSend>();
  send->send_sub_command = 0x0B;
  FixedBodyCodec codec(ByteVector("00 01 02 03 04 05 06 07 08 09"));
  CBIBuffer out;
  // The fixed part is 1 start byte, 2 length, 4 sequence, 2 sub-command, 8 uin, 4 room id, 4
  // context, 1 key length and 1 end byte, 27 in all. The length field counts the whole frame,
  // start and end bytes included, hence 0x28 for 40.
  ASSERT_TRUE(coder_->EncodeCsRequest(0xCAFEBABE, send.get(), &codec, out));
  // 27 + 3-byte key + 10-byte body = 40 bytes.
  EXPECT_EQ(Bytes(out), ByteVector("02 0028 CAFEBABE 000B 0102030405060708 0A0B0C0D 11223344"
                                   " 03 AABBCC 00010203040506070809 03"));
}

TEST_F(PacketCoderTest, RequestWithoutKeyOrBodyIsStillWhole) {
  // The key's length byte stays in the frame as 00 when the key is empty, so the smallest request
  // is 27 bytes, 0x1B.
  room_->SetRoomKey({});
  auto send = MakeRef<tagCsCmdDataSend>();
  send->send_sub_command = 0x0B;
  FixedBodyCodec codec({});
  CBIBuffer out;
  ASSERT_TRUE(coder_->EncodeCsRequest(1, send.get(), &codec, out));
  EXPECT_EQ(Bytes(out),
            ByteVector("02 001B 00000001 000B 0102030405060708 0A0B0C0D 11223344 00 03"));
}

TEST_F(PacketCoderTest, RequestFailsWithoutCodecRecordOrWithFailingBody) {
  auto send = MakeRef<tagCsCmdDataSend>();
  ValueCodec codec;
  CBIBuffer out;
  EXPECT_FALSE(coder_->EncodeCsRequest(1, send.get(), nullptr, out));
  EXPECT_FALSE(coder_->EncodeCsRequest(1, nullptr, &codec, out));
  // A plain send record is not the command's own record.
  EXPECT_FALSE(coder_->EncodeCsRequest(1, send.get(), &codec, out));
  // A coder can be made without a room; encoding then fails, although the record and codec given
  // to it match.
  auto without_room = AVScopePtr<IPacketCoder>::Adopt(new CPacketCoder(nullptr, clock_));
  auto value = MakeRef<ValueSend>();
  EXPECT_FALSE(without_room->EncodeCsRequest(1, value.get(), &codec, out));
  // The buffer was shared by all four failed calls, so this also shows that none of them left a
  // partial frame behind.
  EXPECT_TRUE(out.empty());
}

TEST_F(PacketCoderTest, RequestLongerThanItsLengthFieldIsRefused) {
  auto send = MakeRef<tagCsCmdDataSend>();
  // One byte too many for the 16-bit length: 65506 + 30 = 65536, which would wrap to 0. The body
  // one byte shorter gives 65535 and must pass, which pins the limit from both sides.
  FixedBodyCodec codec(std::vector<uint8_t>(0xFFFF - 27 - 3 + 1));
  CBIBuffer out;
  EXPECT_FALSE(coder_->EncodeCsRequest(1, send.get(), &codec, out));
  FixedBodyCodec fits(std::vector<uint8_t>(0xFFFF - 27 - 3));
  ASSERT_TRUE(coder_->EncodeCsRequest(1, send.get(), &fits, out));
  EXPECT_EQ(out.length(), 0xFFFFu);
}

TEST_F(PacketCoderTest, RoomKeyLongerThanItsLengthByteIsRefused) {
  // A refused key leaves the previous one in force, so a failed call can't strip the room of a
  // working key. 255 is the largest length that one byte can hold.
  EXPECT_FALSE(room_->SetRoomKey(std::vector<uint8_t>(256, 1)));
  EXPECT_EQ(room_->RoomKey(), ByteVector("AABBCC"));
  EXPECT_TRUE(room_->SetRoomKey(std::vector<uint8_t>(255, 1)));
}

TEST_F(PacketCoderTest, ReplyFrameFillsTheReplyRecord) {
  // A value the clock doesn't show, so that a refreshed receive time can be told from an untouched
  // one.
  room_->last_recv_ms = 7;
  ValueCodec codec;
  auto send = MakeRef<ValueSend>();
  // After the uin come a 4-byte return code, a 2-byte text length, the text and the body: 23 + 2 +
  // 4 + 1 = 30 bytes, 0x1E. The reply carries neither room id nor context.
  const std::vector<uint8_t> ok =
      ByteVector("02 001E 00000009 000C 0102030405060708 00000000 0002 6F6B 0000002A 03");
  AVScopePtr<tagCsCmdDataReply> reply;
  ASSERT_TRUE(coder_->DecodeCsResponse(ok, &codec, send.get(), &reply));
  auto* typed = dynamic_cast<ValueReply*>(reply.get());
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->value, 42u);
  EXPECT_EQ(typed->ret_code, 0);
  EXPECT_EQ(typed->ret_msg.view(), "ok");
  EXPECT_EQ(room_->last_recv_ms.load(), clock_.NowMs());
}

TEST_F(PacketCoderTest, ReplyWithErrorCodeDecodesWithoutRefreshingTheReceiveTime) {
  room_->last_recv_ms = 7;
  ValueCodec codec;
  const std::vector<uint8_t> refused =
      ByteVector("02 001C 00000009 000C 0102030405060708 00000005 0000 0000002A 03");
  AVScopePtr<tagCsCmdDataReply> reply;
  // Decoding succeeds although the server refused the command: true means that the frame was
  // readable, and the caller must look at ret_code for the outcome. The send record may be null
  // here.
  ASSERT_TRUE(coder_->DecodeCsResponse(refused, &codec, nullptr, &reply));
  EXPECT_EQ(reply->ret_code, 5);
  EXPECT_EQ(room_->last_recv_ms.load(), 7u);
}

TEST_F(PacketCoderTest, ReplyIsRefusedForAnotherUinOrAShortFrame) {
  ValueCodec codec;
  struct Case {
    const char* what;
    const char* hex;
  };
  // Each row breaks one rule of a reply. In the second, a text of 5 would take the 4 body bytes
  // and the end byte, leaving nothing to close the frame; in the fourth, the codec asks for 4
  // bytes and finds 1.
  const Case cases[] = {
      {"another uin", "02 001C 00000009 000C 0102030405060709 00000000 0000 0000002A 03"},
      // The text length runs into the end byte: there is no room for the frame's last byte.
      {"text too long", "02 001C 00000009 000C 0102030405060708 00000000 0005 0000002A 03"},
      {"text beyond the frame", "02 0019 00000009 000C 0102030405060708 00000000 FFFF 00 03"},
      {"body does not decode", "02 0019 00000009 000C 0102030405060708 00000000 0000 00 03"},
      {"no end byte", "02 0018 00000009 000C 0102030405060708 00000000 0000"},
  };
  for (const Case& c : cases) {
    AVScopePtr<tagCsCmdDataReply> reply;
    EXPECT_FALSE(coder_->DecodeCsResponse(ByteVector(c.hex), &codec, nullptr, &reply)) << c.what;
    // The output must stay empty on failure, including when the codec had already begun to read
    // the body.
    EXPECT_FALSE(reply) << c.what;
  }
}

TEST_F(PacketCoderTest, StreamFrameCarriesTheTick) {
  std::vector<uint8_t> data(100);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  CBIBuffer out;
  // Media frames leave out the room key. The head is 29 bytes, the last 4 being the clock's tick,
  // so 100 bytes of data make 29 + 100 + 1 = 130, or 0x82.
  ASSERT_TRUE(coder_->EncodeStreamOut(0x0102, data, out));
  ASSERT_EQ(out.length(), 130u);
  const std::vector<uint8_t> head =
      ByteVector("02 0082 00000102 0017 0102030405060708 0A0B0C0D 11223344 12345678");
  EXPECT_EQ(std::vector<uint8_t>(out.data(), out.data() + 29), head);
  EXPECT_EQ(std::vector<uint8_t>(out.data() + 29, out.data() + 129), data);
  EXPECT_EQ(out.data()[129], 0x03);
  // Empty media is an error, unlike an empty command body, which still makes a frame.
  EXPECT_FALSE(coder_->EncodeStreamOut(1, {}, out));
}

TEST_F(PacketCoderTest, StreamInOfAnotherRoomIsRefusedYetRefreshesTheReceiveTime) {
  const std::vector<uint8_t> own =
      ByteVector("02 0021 00000005 0018 00000000000003E7 0A0B0C0D 00000000 00000010 C0FFEE 03");
  const std::vector<uint8_t> other =
      ByteVector("02 0021 00000005 0018 00000000000003E7 0A0B0C0E 00000000 00000010 C0FFEE 03");
  room_->last_recv_ms = 0;
  AVScopePtr<tagStreamPacket> packet;
  // The foreign frame goes first, while the receive time is still 0, so the refresh can have come
  // from this call alone. Traffic for another room still counts as a sign of life from the server.
  EXPECT_FALSE(coder_->DecodeStreamIn(other, &packet));
  EXPECT_EQ(room_->last_recv_ms.load(), clock_.NowMs());
  ASSERT_TRUE(coder_->DecodeStreamIn(own, &packet));
  // The uin here is 999, not the environment's. A stream frame names the member who speaks, so the
  // own-uin check of replies and pushes must not be applied to it.
  EXPECT_EQ(packet->uin, 999u);  // the member whose media it is
  EXPECT_EQ(packet->tick, 16u);
  EXPECT_EQ(packet->data.bytes().size(), 3u);
  EXPECT_EQ(packet->sub_command, kStreamDownSubCommand);
}

TEST_F(PacketCoderTest, PushIsAcceptedOnlyForTheOwnUinAndRoom) {
  struct Case {
    const char* what;
    const char* hex;
    bool accepted;
  };
  // A push has 21 bytes of head and an end byte, so 22 is the smallest whole frame and may have an
  // empty body. The last row has the head but no end byte.
  const Case cases[] = {
      {"own", "02 001A 00000077 0019 0102030405060708 0A0B0C0D 00010203 03", true},
      {"empty body", "02 0016 00000077 007F 0102030405060708 0A0B0C0D 03", true},
      {"another room", "02 001A 00000077 0019 0102030405060708 0A0B0C0E 00010203 03", false},
      {"another uin", "02 001A 00000077 0019 0102030405060709 0A0B0C0D 00010203 03", false},
      {"21 bytes", "02 0015 00000077 007F 0102030405060708 0A0B0C0D", false},
  };
  for (const Case& c : cases) {
    room_->last_recv_ms = 0;
    AVScopePtr<tagScPushPacketRecv> push;
    EXPECT_EQ(coder_->DecodeScPush(ByteVector(c.hex), &push), c.accepted) << c.what;
    // The receive time moves in refused cases too, even for the frame that is too short.
    EXPECT_EQ(room_->last_recv_ms.load(), clock_.NowMs()) << c.what;
  }
  AVScopePtr<tagScPushPacketRecv> push;
  ASSERT_TRUE(coder_->DecodeScPush(ByteVector(cases[0].hex), &push));
  EXPECT_EQ(push->sequence, 0x77u);
  EXPECT_EQ(push->sub_command, 0x19);
  EXPECT_EQ(push->body.bytes().size(), 4u);
}

TEST_F(PacketCoderTest, PushReplyAnswersThePushSequenceWithTheReplyValue) {
  AVScopePtr<tagScPushPacketRecv> push;
  ASSERT_TRUE(coder_->DecodeScPush(
      ByteVector("02 001A 00000077 0019 0102030405060708 0A0B0C0D 00010203 03"), &push));
  auto reply = MakeRef<tagScPushDataReply>();
  reply->reply_sub_command = 0x1A;
  const std::vector<uint8_t> zero = ByteVector("00000000");
  reply->body.Assign(zero);
  CBIBuffer out;
  // Sequence 0x77 comes from the push, sub-command 0x1A from the reply record, and the context
  // from the room, since a push carries none. The test sets no reply value and expects 1 ahead of
  // the body.
  ASSERT_TRUE(coder_->EncodeScPushReply(push.get(), reply.get(), nullptr, out));
  EXPECT_EQ(Bytes(out), ByteVector("02 0022 00000077 001A 0102030405060708 0A0B0C0D 11223344"
                                   " 00000001 00000000 03"));
}

TEST_F(PacketCoderTest, UdtVersion1RepeatsTheSequence) {
  CBIBuffer out;
  // Version 1 has room for 32 bits of uin, so 05060708 is the low half of the own one. The tick
  // appears twice, first as its low 16 bits, 5678, then as 32 bits.
  ASSERT_TRUE(coder_->EncodeUDTData(0xA1, 0x01020304, ByteVector("DEAD"), out));
  EXPECT_EQ(Bytes(out), ByteVector("02 0022 01020304 00A1 01020304 05060708 0A0B0C0D 11223344"
                                   " 5678 12345678 DEAD 03"));
}

TEST_F(PacketCoderTest, UdtVersion2MediaCarriesTheLowTickAndCommandsTheWholeTick) {
  // The tick must pass 2^32 for this test to tell anything: media then carries 2 in its 8-byte
  // field and the command 0x100000002, while below that limit both would look the same.
  clock_.Set(0x100000002ull);
  CBIBuffer media;
  // The extension E1 goes before the data with its own 2-byte length, and the last two arguments
  // before that length. The command frame has zeros in those places.
  ASSERT_TRUE(coder_->EncodeUDTData_V2(0x1A1, 7, ByteVector("BEEF"), ByteVector("E1"), media, 1,
                                       0x0000ABCD));
  EXPECT_EQ(Bytes(media), ByteVector("02 002E 00000007 01A1 0102030405060708 0A0B0C0D 11223344 0002"
                                     " 0000000000000002 01 0000ABCD 0001 E1 BEEF 03"));
  auto send = MakeRef<ValueSend>();
  send->send_sub_command = 0x1A5;
  send->value = 0x01020304;
  ValueCodec codec;
  CBIBuffer command;
  ASSERT_TRUE(coder_->EncodeUDTCsRequest_V2(8, send.get(), &codec, command));
  EXPECT_EQ(Bytes(command),
            ByteVector("02 002F 00000008 01A5 0102030405060708 0A0B0C0D 11223344 0002"
                       " 0000000100000002 00 00000000 0000 01020304 03"));
}

TEST_F(PacketCoderTest, UdtRepliesMustCarryTheOwnUin) {
  ValueCodec codec;
  // An own uin that fits in 32 bits, so that the same member can be named in version 1's 4-byte
  // field and version 2's 8-byte one.
  ZUNAPI_SetSDKEnv(1400, 0x05060708, 3, 4);
  const std::vector<uint8_t> v1_own = ByteVector(
      "02 0024 00000001 00A2 00000001 05060708 0A0B0C0D 11223344 0001 00000001 0000002A 03");
  const std::vector<uint8_t> v1_other = ByteVector(
      "02 0024 00000001 00A2 00000001 05060709 0A0B0C0D 11223344 0001 00000001 0000002A 03");
  AVScopePtr<tagCsCmdDataReply> reply;
  ASSERT_TRUE(coder_->DecodeUDTCsResponse(v1_own, &codec, nullptr, &reply));
  EXPECT_EQ(dynamic_cast<ValueReply*>(reply.get())->value, 42u);
  EXPECT_FALSE(coder_->DecodeUDTCsResponse(v1_other, &codec, nullptr, &reply));
  const std::vector<uint8_t> v2_own = ByteVector(
      "02 002F 00000001 01A2 0000000005060708 0A0B0C0D 11223344 0001 0000000000000001"
      " 00 00000000 0000 0000002A 03");
  ASSERT_TRUE(coder_->DecodeUDTCsResponse_V2(v2_own, &codec, nullptr, &reply));
  // The low 32 bits of this uin are still 05060708, the value in the frame. Version 2 must compare
  // all 64 bits and refuse it; a comparison of the low half would let another member's reply
  // through.
  ZUNAPI_SetSDKEnv(1400, kSelfUin, 3, 4);
  EXPECT_FALSE(coder_->DecodeUDTCsResponse_V2(v2_own, &codec, nullptr, &reply));
}

// GroupVideoHead {1: 1, 2: AccessHead {1: 5, 2: 0x115, 3: kSelfUin, 4: kRoomId, 5: kContext,
// 6: AA BB CC, 7: 3, 8: 4 ...}}, written out by hand in the protobuf wire format.
const char kAccessHeadFields[] =
    "08 05"                           // 1 sequence 5
    " 10 95 02"                       // 2 sub-command 0x115
    " 18 88 8E 98 A8 C0 E0 80 81 01"  // 3 uin 0x0102030405060708
    " 20 8D 98 AC 50"                 // 4 room id 0x0A0B0C0D
    " 28 C4 E6 88 89 01"              // 5 context 0x11223344
    " 32 03 AA BB CC"                 // 6 room key
    " 38 03"                          // 7 client type
    " 40 04";                         // 8 client version

TEST_F(PacketCoderTest, PBRequestFrameCarriesTheHeadAndBody) {
  auto send = MakeRef<tagCsCmdDataSend>();
  send->send_sub_command = 0x115;
  send->body_extension = MakeRef<tagSimpleBodyExt>();
  send->body_extension->first = 120;
  send->body_extension->third = 0;
  FixedBodyCodec codec(ByteVector("1A 00"));
  CBIBuffer out;
  // The frame is 28, two 4-byte lengths, head, body, 29, so its size is 10 + head + body. The
  // access head is 35 + 7 = 42 bytes (0x2A), and 4 bytes of version and field tag around it make
  // the head 46 (0x2E).
  ASSERT_TRUE(coder_->EncodePBCsRequest(5, send.get(), &codec, out));
  // Access head: the fields above, then 31 body extension {1: 120, 3: 0}.
  const std::string access = std::string(kAccessHeadFields) + " FA 01 04 08 78 18 00";
  const std::vector<uint8_t> access_bytes = ByteVector(access);
  ASSERT_EQ(access_bytes.size(), 42u);
  const std::vector<uint8_t> expected =
      ByteVector("28 0000002E 00000002 08 01 12 2A " + access + " 1A 00 29");
  EXPECT_EQ(Bytes(out), expected);
  EXPECT_EQ(out.length(), 10u + 0x2E + 2);
}

TEST_F(PacketCoderTest, PBFrameReadsTheHeadAndTheReply) {
  // Head with 11 result -3 and 12 text "busy", body 0000002A.
  const std::string access = std::string(kAccessHeadFields) +
                             " 58 FD FF FF FF FF FF FF FF FF 01"  // 11 result -3
                             " 62 04 62 75 73 79";                // 12 "busy"
  const std::vector<uint8_t> access_bytes = ByteVector(access);
  ASSERT_EQ(access_bytes.size(), 52u);
  const std::vector<uint8_t> frame =
      ByteVector("28 00000038 00000004 08 01 12 34 " + access + " 0000002A 29");
  room_->last_recv_ms = 0;
  AVScopePtr<tagPBCmdPacket> packet;
  // PB replies are read in two steps: this call checks the frame and reads the head without a
  // codec, and DecodePBCsResponse then reads the body of the packet it made.
  ASSERT_TRUE(coder_->DecodePBPacket(frame, &packet));
  EXPECT_EQ(room_->last_recv_ms.load(), clock_.NowMs());
  EXPECT_EQ(packet->sequence, 5u);
  EXPECT_EQ(packet->sub_command, 0x115u);
  EXPECT_EQ(packet->uin, kSelfUin);
  EXPECT_EQ(packet->room_id, kRoomId);
  EXPECT_EQ(packet->context, kContext);
  EXPECT_EQ(packet->key.bytes().size(), 3u);
  EXPECT_TRUE(packet->has_result());
  EXPECT_EQ(packet->result, -3);
  EXPECT_EQ(packet->text.view(), u"busy");

  ValueCodec codec;
  AVScopePtr<tagCsCmdDataReply> reply;
  ASSERT_TRUE(coder_->DecodePBCsResponse(packet.get(), &codec, nullptr, &reply));
  EXPECT_EQ(reply->ret_code, -3);
  EXPECT_EQ(reply->ret_msg.view(), "busy");
  EXPECT_EQ(dynamic_cast<ValueReply*>(reply.get())->value, 42u);
}

TEST_F(PacketCoderTest, PBReplyWithoutResultIsRefused) {
  const std::vector<uint8_t> frame =
      ByteVector(std::string("28 00000027 00000000 08 01 12 23 ") + kAccessHeadFields + " 29");
  AVScopePtr<tagPBCmdPacket> packet;
  ASSERT_TRUE(coder_->DecodePBPacket(frame, &packet));
  // A packet without field 11 is sound in itself but isn't a reply. Taking the missing result as 0
  // would turn it into a success.
  EXPECT_FALSE(packet->has_result());
  ValueCodec codec;
  AVScopePtr<tagCsCmdDataReply> reply;
  EXPECT_FALSE(coder_->DecodePBCsResponse(packet.get(), &codec, nullptr, &reply));
}

TEST_F(PacketCoderTest, PBFrameWithoutHeadReadsAsSequenceZero) {
  AVScopePtr<tagPBCmdPacket> packet;
  // A head length of 0 is allowed and leaves the head fields at 0, with both remaining bytes as
  // body. At 12 bytes this is also the shortest frame accepted.
  ASSERT_TRUE(coder_->DecodePBPacket(ByteVector("28 00000000 00000002 0800 29"), &packet));
  EXPECT_EQ(packet->sequence, 0u);
  EXPECT_EQ(packet->sub_command, 0u);
  EXPECT_EQ(packet->body.bytes().size(), 2u);
}

TEST_F(PacketCoderTest, PBFramesThatDoNotHoldTogetherAreRefused) {
  struct Case {
    const char* what;
    std::string hex;
  };
  // A head that is present must be version 1 and hold an access head, though an absent one is
  // accepted above. In the row that does not parse, FF announces a further varint byte that never
  // comes.
  const Case cases[] = {
      {"head runs past the frame", "28 000000FF 00000000 0801 29"},
      {"body runs past the frame", "28 00000000 000000FF 0801 29"},
      // The lengths add up to 2^32 + 1: they must not wrap around to a small frame.
      {"lengths wrap", "28 FFFFFFFF 00000002 0801 29"},
      {"head version 2",
       std::string("28 00000027 00000000 08 02 12 23 ") + kAccessHeadFields + " 29"},
      {"no access head", "28 00000002 00000000 08 01 29"},
      {"no sub-command", "28 00000004 00000000 08 01 12 00 00 29"},
      {"head does not parse", "28 00000002 00000000 08 FF 29"},
      {"shorter than 12 bytes", "28 00000000 00000000 29"},
  };
  for (const Case& c : cases) {
    AVScopePtr<tagPBCmdPacket> packet;
    EXPECT_FALSE(coder_->DecodePBPacket(ByteVector(c.hex), &packet)) << c.what;
  }
}

TEST_F(PacketCoderTest, PBPushReplyCarriesTheReplyValueAsResult) {
  auto push = MakeRef<tagPBCmdPacket>();
  push->sequence = 5;
  push->sub_command = 0x11B;
  auto reply = MakeRef<tagScPushDataReply>();
  reply->reply_sub_command = 0x115;  // the head above, to reuse its bytes
  reply->body.Assign(ByteVector("22 00"));
  CBIBuffer out;
  // The sequence is the push's 5, but the sub-command is the reply's 0x115, not the push's 0x11B.
  // The result field, 58 01, makes the access head 35 + 2 = 37 bytes, 0x25.
  ASSERT_TRUE(coder_->EncodePBScPushReply(push.get(), reply.get(), nullptr, out));
  const std::string access = std::string(kAccessHeadFields) + " 58 01";
  EXPECT_EQ(Bytes(out), ByteVector("28 00000029 00000002 08 01 12 25 " + access + " 22 00 29"));
}

TEST(RoomFrameLengthTest, CutsBothFrameFamilies) {
  struct Case {
    const char* what;
    const char* hex;
    bool ok;
    uint64_t length;
  };
  // Nine bytes are asked for in both families, as the PB lengths end there, even though a 0x02
  // frame has its length after three. For PB the answer is 30 + 50 + 10 = 90; the largest sum
  // needs more than 32 bits, hence the 64-bit result.
  const Case cases[] = {
      {"0x02 frame", "02 0028 00000000 0000", true, 0x28},
      {"8 bytes", "02 0028 00000000", false, 0},
      {"PB frame", "28 0000001E 00000032", true, 90},
      {"PB lengths at their largest", "28 FFFFFFFF FFFFFFFF", true, 0x1FFFFFFFEull + 10},
      {"other first byte", "03 0028 00000000 0000", false, 0},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> head = ByteVector(c.hex);
    uint64_t length = 0;
    EXPECT_EQ(GetRoomFrameLength(head.data(), static_cast<uint32_t>(head.size()), &length), c.ok)
        << c.what;
    // On refusal the length isn't looked at, so callers can't rely on what it holds then.
    if (c.ok) {
      EXPECT_EQ(length, c.length) << c.what;
    }
  }
}

TEST_F(PacketCoderTest, PeekNeedsTwentyTwoBytes) {
  std::vector<uint8_t> frame = ByteVector("02 0016 0000ABCD 010A 0102030405060708 0A0B0C0D 03");
  uint16_t sub = 0;
  uint32_t sequence = 0;
  ASSERT_TRUE(coder_->PeekCsHead(frame, &sub, &sequence));
  EXPECT_EQ(sub, 0x10A);
  EXPECT_EQ(sequence, 0xABCDu);
  // Dropping the end byte leaves 21 bytes: the fields asked for are all still there, but the frame
  // can't be whole.
  frame.pop_back();
  EXPECT_FALSE(coder_->PeekCsHead(frame, &sub, &sequence));
}

}  // namespace
