/*
 * Checks the wire form of both protocol versions against frames written out in hex, then the
 * codecs for particular bodies and the records that carry frames onwards. V1Record and V2Record
 * hold the values of the two golden frames, while V1Frame and V2Frame wrap any body with the plain
 * frame codec for a body codec to read back. Version 1 puts 31 bytes before the body and version 2
 * puts 42 before extension and body; one end byte closes both.
 */
#include "net/udt/wire/udt_codecs.h"

#include <gtest/gtest.h>

#include <vector>

#include "net/udt/wire/raw_data.h"
#include "support/hex.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const CBIBuffer& buffer) { return {buffer.data(), buffer.data() + buffer.length()}; }
Bytes ToBytes(const tag_bi_buf& buffer) { return {buffer.bytes().begin(), buffer.bytes().end()}; }

// A version 1 media frame: the sequence appears at offsets 3 and 9.
const char kV1Media[] =
    "02 0024 01020304 00A1 01020304 0A0B0C0D 00000064 CAFEBABE 1234 89AB1234 DEADBEEF 03";
// A version 2 media frame with a two-byte extension and a three-byte body.
const char kV2Media[] =
    "02 0030 00000007 01A1 0102030405060708 00000064 CAFEBABE 1234 0000000089AB1234 01 000003E9"
    " 0002 AABB 112233 03";

// The record behind kV1Media. The sequence is set once and written twice. UdtV1SubCommand gives
// 00A1, where version 2 carries 01A1. The length 0x24 is 36: 31 bytes of header, 4 of body and the
// end byte.
AVScopePtr<UDTCodecBaseEncode> V1Record() {
  auto r = MakeRef<UDTCodecBaseEncode>();
  r->sequence = 0x01020304;
  r->sub_command = UdtV1SubCommand(kUdtMediaUp);
  r->uin = 0x0A0B0C0D;
  r->room_id = 100;
  r->context = 0xCAFEBABE;
  r->short_tick = 0x1234;
  r->tick = 0x89AB1234;
  r->body.Assign(testhex::ByteVector("DEADBEEF"));
  return r;
}

// The record behind kV2Media. Here uin and tick take eight bytes on the wire. The length 0x30 is
// 48: 42 bytes of header, 2 of extension, 3 of body and the end byte.
AVScopePtr<UDTCodecBaseEncode_V2> V2Record() {
  auto r = MakeRef<UDTCodecBaseEncode_V2>();
  r->sequence = 7;
  r->sub_command = kUdtMediaUp;
  r->uin = 0x0102030405060708;
  r->room_id = 100;
  r->context = 0xCAFEBABE;
  r->short_tick = 0x1234;
  r->tick = 0x89AB1234;
  r->sub_type = kUdtSubTypeAudio;
  r->counter = 1001;
  r->extension_length = 2;
  r->extension.Assign(testhex::ByteVector("AABB"));
  r->body.Assign(testhex::ByteVector("112233"));
  return r;
}

TEST(UdtFrameCodec, WritesGoldenFramesOfBothVersions) {
  UDTCodecBase v1;
  CBIBuffer out;
  ASSERT_TRUE(v1.Encode(V1Record().get(), out));
  EXPECT_EQ(ToBytes(out), testhex::ByteVector(kV1Media));

  UDTCodecBase_V2 v2;
  // The buffer still holds the version 1 frame; encoding must replace it, not append to it.
  ASSERT_TRUE(v2.Encode(V2Record().get(), out));
  EXPECT_EQ(ToBytes(out), testhex::ByteVector(kV2Media));
}

TEST(UdtFrameCodec, EmptyFramesHaveTheFixedSizes) {
  UDTCodecBase v1;
  CBIBuffer out;
  ASSERT_TRUE(v1.Encode(MakeRef<UDTCodecBaseEncode>().get(), out));
  ASSERT_EQ(out.length(), 32u);
  // Offset 2 is the low byte of the big-endian length field, which counts the whole frame, start
  // and end bytes included.
  EXPECT_EQ(out.data()[2], 32);
  UDTCodecBase_V2 v2;
  ASSERT_TRUE(v2.Encode(MakeRef<UDTCodecBaseEncode_V2>().get(), out));
  ASSERT_EQ(out.length(), 43u);
  EXPECT_EQ(out.data()[2], 43);
  EXPECT_EQ(out.data()[0], kUdtStartByte);
  EXPECT_EQ(out.data()[42], kUdtEndByte);
}

TEST(UdtFrameCodec, RefusesFramesTheLengthFieldCannotHold) {
  UDTCodecBase v1;
  CBIBuffer out;
  auto r = MakeRef<UDTCodecBaseEncode>();
  // The length field has 16 bits, so 65535 is the longest frame. This body reaches it exactly; one
  // more byte makes 65536 and is refused.
  std::vector<uint8_t> body(65535 - 32);
  r->body.Assign(body);
  ASSERT_TRUE(v1.Encode(r.get(), out));
  EXPECT_EQ(out.length(), 65535u);
  body.push_back(0);
  r->body.Assign(body);
  // A fresh buffer, since the other one still holds the last good frame; staying empty shows that
  // a refusal writes nothing.
  CBIBuffer refused;
  EXPECT_FALSE(v1.Encode(r.get(), refused));
  EXPECT_TRUE(refused.empty());

  UDTCodecBase_V2 v2;
  auto r2 = MakeRef<UDTCodecBaseEncode_V2>();
  std::vector<uint8_t> extension(100);
  r2->extension.Assign(extension);
  r2->body.Assign(std::vector<uint8_t>(65535 - 43 - 100));
  ASSERT_TRUE(v2.Encode(r2.get(), out));
  // The extension counts towards the limit too: 43 + 100 + 65393 = 65536.
  r2->body.Assign(std::vector<uint8_t>(65535 - 43 - 99));
  EXPECT_FALSE(v2.Encode(r2.get(), refused));
  EXPECT_FALSE(v1.Encode(nullptr, out));
}

TEST(UdtFrameCodec, ReadsBothVersionsKeepingTheWireCountersApart) {
  UDTDataInCodec v1;
  AVScopePtr<UDTCodecBaseDecode> d1;
  ASSERT_TRUE(v1.Decode(testhex::ByteVector(kV1Media), &d1));
  EXPECT_EQ(d1->length, 36);
  EXPECT_EQ(d1->sequence, 0x01020304u);
  EXPECT_EQ(d1->sequence_copy, 0x01020304u);
  EXPECT_EQ(d1->sub_command, 0xA1);
  EXPECT_EQ(d1->uin, 0x0A0B0C0Du);
  EXPECT_EQ(d1->room_id, 100u);
  EXPECT_EQ(d1->context, 0xCAFEBABEu);
  EXPECT_EQ(d1->short_tick, 0x1234);
  EXPECT_EQ(d1->tick, 0x89AB1234u);
  EXPECT_EQ(ToBytes(d1->body), testhex::ByteVector("DEADBEEF"));
  EXPECT_EQ(d1->end_byte, kUdtEndByte);

  // The repeated sequence is stored apart, never into the first field.
  Bytes differing = testhex::ByteVector(kV1Media);
  // The repeated sequence lies at offsets 9 to 12, so this changes its last byte from 04 to 99.
  differing[12] = 0x99;
  ASSERT_TRUE(v1.Decode(differing, &d1));
  EXPECT_EQ(d1->sequence, 0x01020304u);
  EXPECT_EQ(d1->sequence_copy, 0x01020399u);

  UDTDataInCodec_V2 v2;
  AVScopePtr<UDTCodecBaseDecode_V2> d2;
  ASSERT_TRUE(v2.Decode(testhex::ByteVector(kV2Media), &d2));
  EXPECT_EQ(d2->uin, 0x0102030405060708u);
  EXPECT_EQ(d2->tick, 0x89AB1234u);
  EXPECT_EQ(d2->sub_type, 1);
  // The value from the wire goes into received_counter; counter stays zero.
  EXPECT_EQ(d2->counter, 0u);
  EXPECT_EQ(d2->received_counter, 1001u);
  EXPECT_EQ(d2->extension_length, 2);
  EXPECT_EQ(ToBytes(d2->extension), testhex::ByteVector("AABB"));
  EXPECT_EQ(ToBytes(d2->body), testhex::ByteVector("112233"));
}

TEST(UdtFrameCodec, BodyIsWhateverLiesBeforeTheLastByte) {
  // Start byte, length field and end byte are not checked.
  Bytes frame = testhex::ByteVector(kV1Media);
  frame[0] = 0x77;
  // The length now claims 0xFF24, or 65316 bytes. Reading still works because the body is measured
  // from the bytes at hand: 38 - 31 - 1 = 6.
  frame[1] = 0xFF;
  frame.back() = 0x55;
  frame.insert(frame.end() - 1, {0x01, 0x02});
  UDTDataInCodec v1;
  AVScopePtr<UDTCodecBaseDecode> d1;
  ASSERT_TRUE(v1.Decode(frame, &d1));
  EXPECT_EQ(d1->start_byte, 0x77);
  EXPECT_EQ(d1->end_byte, 0x55);
  EXPECT_EQ(ToBytes(d1->body), testhex::ByteVector("DEADBEEF0102"));

  // Nothing after the header but the end byte: an empty body.
  Bytes bare(frame.begin(), frame.begin() + 31);
  // With the 31 bytes of header this makes 32, the shortest frame version 1 accepts.
  bare.push_back(0x03);
  ASSERT_TRUE(v1.Decode(bare, &d1));
  EXPECT_EQ(d1->body.length(), 0u);
}

TEST(UdtFrameCodec, ShortFramesFail) {
  const Bytes v1 = testhex::ByteVector(kV1Media);
  const Bytes v2 = testhex::ByteVector(kV2Media);
  struct Case {
    const char* what;
    Bytes frame;
    bool version2;
  };
  // Version 1 needs 31 bytes of header and an end byte, so 30 and 31 are both short. Version 2
  // needs 42 of header: 41 cuts it, 43 holds one of the two extension bytes it announces, and 44
  // has both but no end byte.
  const Case cases[] = {
      {"empty", {}, false},
      {"v1 header cut", Bytes(v1.begin(), v1.begin() + 30), false},
      {"v1 no end byte", Bytes(v1.begin(), v1.begin() + 31), false},
      {"v2 header cut", Bytes(v2.begin(), v2.begin() + 41), true},
      {"v2 extension cut", Bytes(v2.begin(), v2.begin() + 43), true},
      {"v2 no end byte", Bytes(v2.begin(), v2.begin() + 44), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.version2) {
      UDTCodecBase_V2 codec;
      AVScopePtr<UDTCodecBaseDecode_V2> out;
      EXPECT_FALSE(codec.Decode(c.frame, &out));
      EXPECT_TRUE(out);  // the partly filled record is handed out for release
    } else {
      UDTCodecBase codec;
      AVScopePtr<UDTCodecBaseDecode> out;
      EXPECT_FALSE(codec.Decode(c.frame, &out));
    }
  }
}

// Wraps a body into a version 2 frame of the given sub-command.
Bytes V2Frame(uint16_t sub_command, const Bytes& body) {
  auto r = MakeRef<UDTCodecBaseEncode_V2>();
  r->sub_command = sub_command;
  r->body.Assign(body);
  UDTCodecBase_V2 codec;
  CBIBuffer out;
  EXPECT_TRUE(codec.Encode(r.get(), out));
  return ToBytes(out);
}

Bytes V1Frame(uint16_t sub_command, const Bytes& body) {
  auto r = MakeRef<UDTCodecBaseEncode>();
  r->sub_command = sub_command;
  r->body.Assign(body);
  UDTCodecBase codec;
  CBIBuffer out;
  EXPECT_TRUE(codec.Encode(r.get(), out));
  return ToBytes(out);
}

TEST(UdtBodyCodec, AcknowledgementListsAndTheirShortForms) {
  // The body is a 16-bit flag, a 16-bit count and then 32-bit sequences; the count decides where
  // reading stops.
  UDTDataOutCodec_V2 ack;
  AVScopePtr<UDTCodecBaseDecode_V2> out;
  ASSERT_TRUE(
      ack.Decode(V2Frame(kUdtAck, testhex::ByteVector("0001 0002 00000005 00000006 FF")), &out));
  EXPECT_EQ(ack.resend_flag, 1);
  EXPECT_EQ(ack.sequences, (std::vector<uint32_t>{5, 6}));  // trailing bytes ignored

  // A count beyond the entries fails, keeping the entries read.
  EXPECT_FALSE(
      ack.Decode(V2Frame(kUdtAck, testhex::ByteVector("0000 0003 00000005 000000")), &out));
  // The count asks for three, but only three bytes follow the 5. The 6 of the earlier call is
  // gone: a new call starts the list afresh.
  EXPECT_EQ(ack.sequences, (std::vector<uint32_t>{5}));
  EXPECT_FALSE(ack.Decode(V2Frame(kUdtAck, testhex::ByteVector("00")), &out));

  UDTDataOutCodec v1;
  AVScopePtr<UDTCodecBaseDecode> out1;
  ASSERT_TRUE(v1.Decode(V1Frame(0xA2, testhex::ByteVector("0000 0001 FFFFFFFE")), &out1));
  EXPECT_EQ(v1.resend_flag, 0);
  EXPECT_EQ(v1.sequences, (std::vector<uint32_t>{0xFFFFFFFE}));
}

TEST(UdtBodyCodec, RequestListsOfBothVersions) {
  // After a 16-bit count, an entry takes 8 + 1 + 4 + 1 = 14 bytes in version 2 and 4 + 4 + 1 = 9
  // in version 1.
  UDTDataInRequestC2SCodec_V2 v2;
  AVScopePtr<UDTCodecBaseDecode_V2> out;
  ASSERT_TRUE(
      v2.Decode(V2Frame(kUdtRequestList, testhex::ByteVector("0002 0000000000000009 02 00000010 01"
                                                             " 000000000000000A 01 00000011 00")),
                &out));
  ASSERT_EQ(v2.entries.size(), 2u);
  EXPECT_EQ(v2.entries[0].uin, 9u);
  EXPECT_EQ(v2.entries[0].sub_type, 2);
  EXPECT_EQ(v2.entries[0].sequence, 0x10u);
  EXPECT_EQ(v2.entries[0].flag, 1);
  EXPECT_EQ(v2.entries[1].uin, 10u);
  EXPECT_FALSE(v2.Decode(
      V2Frame(kUdtRequestList, testhex::ByteVector("0002 0000000000000009 02 00000010 01")), &out));
  EXPECT_EQ(v2.entries.size(), 1u);

  UDTDataInRequestC2SCodec v1;
  AVScopePtr<UDTCodecBaseDecode> out1;
  ASSERT_TRUE(v1.Decode(V1Frame(0xA6, testhex::ByteVector("0001 00000001 00000002 07")), &out1));
  ASSERT_EQ(v1.entries.size(), 1u);
  EXPECT_EQ(v1.entries[0].first, 1u);
  EXPECT_EQ(v1.entries[0].second, 2u);
  EXPECT_EQ(v1.entries[0].flag, 7);
}

TEST(UdtBodyCodec, ResendRequestIsWrittenFromTheFinishedBody) {
  UDTDataInRequestC2SCodec_V2 codec;
  const Bytes body = testhex::ByteVector("0001 0000000000000009 02 00000010 00000000");
  // Has to be set before Encode, which takes the body from here and the header fields from the
  // record.
  codec.body_to_send.Assign(body);
  auto r = MakeRef<UDTCodecBaseEncode_V2>();
  r->sub_command = kUdtResendRequest;
  r->body.Assign(testhex::ByteVector("EEEE"));  // not written: the codec's body is
  CBIBuffer out;
  ASSERT_TRUE(codec.Encode(r.get(), out));
  const Bytes frame = ToBytes(out);
  ASSERT_EQ(frame.size(), 43 + body.size());
  EXPECT_EQ(Bytes(frame.begin() + 42, frame.end() - 1), body);
}

TEST(UdtBodyCodec, OutEmptyNotice) {
  UDTDataOutEmptyCodec_V2 codec;
  AVScopePtr<UDTCodecBaseDecode_V2> out;
  ASSERT_TRUE(codec.Decode(V2Frame(kUdtOutEmpty, testhex::ByteVector("00000001 00000002")), &out));
  EXPECT_EQ(codec.first, 1u);
  EXPECT_EQ(codec.second, 2u);
  // Six bytes cannot hold the two 32-bit values.
  EXPECT_FALSE(codec.Decode(V2Frame(kUdtOutEmpty, testhex::ByteVector("00000001 0000")), &out));
}

TEST(UdtRawData, ReceivedVersion1FramesTravelAsVersion2Records) {
  UDTDataInCodec v1;
  AVScopePtr<UDTCodecBaseDecode> d1;
  ASSERT_TRUE(v1.Decode(testhex::ByteVector(kV1Media), &d1));
  // Version 1 has no sub-type or counter on the wire, so both are zero in the converted record,
  // and its 32-bit uin is widened to 64 bits.
  auto raw = UDTRecvRawData::FromV1(*d1);
  const UDTCodecBaseDecode_V2* frame = raw->DecodedFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->uin, 0x0A0B0C0Du);
  EXPECT_EQ(frame->sequence, 0x01020304u);
  EXPECT_EQ(frame->sub_type, 0);
  EXPECT_EQ(frame->received_counter, 0u);
  EXPECT_EQ(ToBytes(frame->body), testhex::ByteVector("DEADBEEF"));
  // A received record offers the decoded frame but no raw bytes; a record for sending is the other
  // way round, so code that handles both must expect null from either side.
  EXPECT_EQ(raw->GetLength(), 0u);
  EXPECT_EQ(raw->GetData(), nullptr);

  auto sent = MakeRef<UDTSendRawData>();
  sent->frame().Assign(testhex::ByteVector("0102"));
  EXPECT_EQ(sent->GetLength(), 2u);
  EXPECT_EQ(sent->DecodedFrame(), nullptr);
}

}  // namespace
