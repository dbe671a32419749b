// The ability codec and the room records: what an ability option becomes on the wire, what
// the skip tables and the audio report block are made of, and the quality record's rules.
#include "room/records/ability_codec.h"

#include <gtest/gtest.h>

#include <string>

#include "room/messages/access_body_codec.h"
#include "support/hex.h"

namespace pb = nsvyra::im::groupvideo::access;
using testhex::ByteVector;

namespace {

// A failed encode is recorded without ending the test, so the checks that follow then run on
// whatever the message holds by that point.
pb::AbilityOption Encode(const tagZUNAbilityOption& option) {
  pb::AbilityOption message;
  EXPECT_TRUE(EncodeAbilityOption(option, &message));
  return message;
}

TEST(AbilityCodecTest, FreshOptionWritesEveryGroupButNoRoleTypeCameraOrSpecials) {
  auto option = MakeRef<tagZUNAbilityOption>();
  const pb::AbilityOption m = Encode(*option);
  for (uint32_t field = 1; field <= 4; ++field) EXPECT_TRUE(m.HasField(field)) << field;
  EXPECT_FALSE(m.general.HasField(8));  // the role type starts all ones
  // With bTCP untouched the transport is written as 1; the next test sets bTCP to 1 and gets 2.
  EXPECT_EQ(m.general.transport, 1u);
  EXPECT_TRUE(m.general.HasField(2));  // zeros are written
  EXPECT_FALSE(m.video.HasField(1));
  EXPECT_EQ(m.video.codecs.size(), 10);
  // These four fields have no default on the wire: a fresh option must leave them out rather than
  // send them as zeros.
  for (uint32_t field = 15; field <= 18; ++field) EXPECT_FALSE(m.video.HasField(field));
  // Fields 1 and 3 stand for the optional udt and special_audio records. An empty optional must
  // give no field at all, since words of value 0 count as real settings.
  for (uint32_t field = 1; field <= 3; ++field) EXPECT_FALSE(m.special.HasField(field));
  // Nothing but the four groups and what they always hold: the bytes as the server reads them.
  std::string bytes;
  // The round trip through bytes shows that an absent special record stays absent and does not
  // come back as an empty one.
  ASSERT_TRUE(m.SerializeToString(&bytes));
  pb::AbilityOption again;
  ASSERT_TRUE(again.ParseFromString(bytes));
  EXPECT_FALSE(again.special.HasField(1));
}

TEST(AbilityCodecTest, GeneralLimitCarriesTransportVersionAndRoleType) {
  auto option = MakeRef<tagZUNAbilityOption>();
  option->bTCP = 1;
  option->cClientType = 9;
  // The explicit length 10 keeps the zero byte and "junk" in the string (5 + 1 + 4 characters).
  // Without it the constructor would stop at the zero itself, and the cut made by the encoder
  // would go untested.
  option->strClientVersion = std::string("2.5.0\0junk", 10);
  // Zero is a real role type. All ones is the unset mark, so field 8 must appear here, unlike in
  // the fresh option.
  option->dwGeneralRoleType = 0;
  option->strOS = "Windows 10";
  const pb::AbilityOption m = Encode(*option);
  EXPECT_EQ(m.general.transport, 2u);
  EXPECT_EQ(m.general.client_type, 9u);
  EXPECT_EQ(m.general.client_version, "2.5.0");
  EXPECT_TRUE(m.general.HasField(8));
  EXPECT_EQ(m.general.role_type, 0u);
  EXPECT_EQ(m.general.os, "Windows 10");
}

TEST(AbilityCodecTest, SpecialWordsAllOnesAreLeftOutAndZerosSent) {
  auto option = MakeRef<tagZUNAbilityOption>();
  tagUDTParamRecord udt;
  // The unset mark works word by word: words 1 and 14 drop out while the rest of the same record
  // is still written.
  udt.dwSendq = kAbilityNotSet;
  udt.dwFlag = 1;
  udt.dwFourteenth = kAbilityNotSet;
  option->udt = udt;
  tagSpeciAudParam audio;
  // Filling the record with the unset mark first leaves word 1 as the one word to send. Indexes
  // count from 0 and fields from 1, so audio[1] is looked up as field 2 and as values[1].
  audio.fill(kAbilityNotSet);
  audio[1] = 16000;
  option->special_audio = audio;
  const pb::AbilityOption m = Encode(*option);
  ASSERT_TRUE(m.special.HasField(1));
  EXPECT_FALSE(m.special.udt.HasField(1));
  EXPECT_TRUE(m.special.udt.HasField(2));  // 0 is sent as 0
  EXPECT_EQ(m.special.udt.values[8], 1u);
  EXPECT_FALSE(m.special.udt.HasField(14));
  ASSERT_TRUE(m.special.HasField(3));
  EXPECT_FALSE(m.special.audio.HasField(1));
  EXPECT_TRUE(m.special.audio.HasField(2));
  EXPECT_EQ(m.special.audio.values[1], 16000u);
  // The second special record was not given, and having its two neighbours present does not bring
  // it in.
  EXPECT_FALSE(m.special.HasField(2));
}

TEST(AbilityCodecTest, VideoLimitWritesCameraCodecsAndProfiles) {
  auto option = MakeRef<tagZUNAbilityOption>();
  option->video.camera = tagCameraLimit{3, "cam", {{640, 480, 30}}};
  // Index 9 is the last of the ten codec slots, so this also shows that the encoder reaches the
  // end of the list. The word comes out as the ninth value of that codec.
  option->video.codecs[9].further = 77;
  option->video.pacs.push_back({1, 2, 3, 4});
  // A buffer is raw bytes: the single byte 0xAB must arrive as a string of length one, not as text
  // digits.
  option->video.buffers[2] = {0xAB};
  const pb::AbilityOption m = Encode(*option);
  ASSERT_TRUE(m.video.HasField(1));
  EXPECT_EQ(m.video.camera.name, "cam");
  ASSERT_EQ(m.video.camera.formats.size(), 1);
  EXPECT_EQ(m.video.camera.formats[0].max_fps, 30u);
  EXPECT_EQ(m.video.camera.source, 3u);
  EXPECT_EQ(m.video.codecs[9].values[8], 77u);
  ASSERT_EQ(m.video.pacs.size(), 1);
  EXPECT_EQ(m.video.pacs[0].bitrate, 4u);
  EXPECT_EQ(m.video.buffers[2], "\xAB");
}

TEST(AbilityCodecTest, SkipTablesComeOutOfTheReply) {
  // AbilityOptionRes {1: {2: 9}, 2: [{1: 20, 2: 1, 3: 3}, {1: 40}], 4: [{3: 5}]}.
  pb::AbilityOptionRes reply;
  // A tag byte is the field number times 8 plus the wire type. 12 is field 2 with a length, 06 its
  // six bytes, and inside it 08 14 is field 1 = 20, 10 01 field 2 = 1 and 18 03 field 3 = 3. 22
  // opens field 4 in the same way.
  ASSERT_TRUE(reply.ParseFromArray(
      ByteVector("0A 02 10 09  12 06 08 14 10 01 18 03  12 02 08 28  22 02 18 05")));
  AVScopePtr<tagAbilityOptionRes> tables = DecodeAbilityOptionRes(reply);
  EXPECT_FALSE(tables->value);  // the video answer has no field 1
  // Entry fields missing on the wire decode as 0, so {1: 40} becomes {40, 0, 0} and {3: 5} becomes
  // {0, 0, 5}.
  const std::vector<tagUdtSkipEntry> first = {{20, 1, 3}, {40, 0, 0}};
  const std::vector<tagUdtSkipEntry> second = {{0, 0, 5}};
  EXPECT_EQ(tables->microphone_table, first);
  EXPECT_EQ(tables->other_table, second);

  // The same message object is parsed into again. The two table entries from before must be gone,
  // which the empty microphone table confirms.
  ASSERT_TRUE(reply.ParseFromArray(ByteVector("0A 02 08 07")));
  tables = DecodeAbilityOptionRes(reply);
  ASSERT_TRUE(tables->value);
  EXPECT_EQ(*tables->value, 7u);
  EXPECT_TRUE(tables->microphone_table.empty());
}

TEST(AbilityCodecTest, AudioReportStateMapsItsWords) {
  auto state = MakeRef<tagAudioReportState>();
  // Every word gets a value that tells its place, 100 and up for leading and 200 and up for
  // further, so a swapped mapping shows in the number: score2 = 109 means leading[9].
  for (size_t i = 0; i < state->leading.size(); ++i) state->leading[i] = 100 + i;
  for (size_t i = 0; i < state->further.size(); ++i) state->further[i] = 200 + i;
  tagAudioReportState::ChannelEntry entry{};
  // Each entry word holds its own position counted from 1, so the encoded list reads directly as
  // the order of the words. Words 4, 5 and 6 have no place in it.
  for (size_t i = 0; i < entry.size(); ++i) entry[i] = static_cast<uint32_t>(i + 1);
  state->channels.push_back(entry);
  pb::AudioReportState m;
  ASSERT_TRUE(EncodeAudioReportState(*state, &m));
  EXPECT_EQ(m.expected_packets, 100u);
  EXPECT_EQ(m.score2, 109u);
  ASSERT_EQ(m.channels.size(), 1);
  // Entry words 1, 2, 7, 8, 3, 9 ... 21, counted from 1.
  const std::array<uint32_t, 18> expected = {1,  2,  7,  8,  3,  9,  10, 11, 12,
                                             13, 14, 15, 16, 17, 18, 19, 20, 21};
  EXPECT_EQ(m.channels[0].values, expected);
  EXPECT_EQ(m.send_bitrate, 200u);
  EXPECT_EQ(m.engine_value10, 205u);
  // Index n of values is field n + 18. Fields 18 and 19 stay unset, and further[6] is the first
  // word to land there, at index 2.
  EXPECT_FALSE(m.HasField(18));
  EXPECT_FALSE(m.HasField(19));
  EXPECT_EQ(m.values[2], 206u);   // field 20
  EXPECT_EQ(m.values[11], 215u);  // field 29
  EXPECT_TRUE(m.HasField(29));
}

TEST(RoomRecordsTest, UdtLossOfTenThousandKeepsThePreviousFigure) {
  AVRoomEnterInfo info;
  info.TakeSendUdtLoss(250);
  info.TakeRecvUdtLoss(9999);
  // The first refused figure is 10000 and 9999 is still taken. The 70000 below would become 4464
  // if it were cut to 16 bits before the check, and would then pass as valid.
  info.TakeSendUdtLoss(10000);
  info.TakeRecvUdtLoss(70000);
  EXPECT_EQ(info.send_udt_loss, 250);
  EXPECT_EQ(info.recv_udt_loss, 9999);
}

TEST(RoomRecordsTest, CopiedQualityRecordHasItsOwnDecoderList) {
  AVRoomEnterInfo info;
  info.media.decoders.push_back({1, 16000, 1, 42, {}});
  // The copy must be deep: both an edit of the shared first entry and a growth of the list have to
  // leave the original as it was.
  AVRoomEnterInfo copy = info;
  copy.media.decoders[0].uin = 43;
  copy.media.decoders.push_back({});
  EXPECT_EQ(info.media.decoders.size(), 1u);
  EXPECT_EQ(info.media.decoders[0].uin, 42u);
  // The two records differ in their decoder lists alone, so the comparison has to look into that
  // list.
  EXPECT_NE(copy, info);
}

TEST(RoomRecordsTest, MemberRecordAnswersOnlyTheBaseKindAndCopiesItsFields) {
  auto member = MakeRef<tagZUNUserInfo>();
  member->u64Uin = 5;
  member->cFlag = 3;
  member->second_word = 9;
  EXPECT_TRUE(member->IsKindOf("bi_object"));
  // The record does not answer to its own type name, so code that asks for "tagZUNUserInfo" by
  // name gets false even on a real member record.
  EXPECT_FALSE(member->IsKindOf("tagZUNUserInfo"));
  AVScopePtr<tagZUNUserInfo> copy = member->Copy();
  EXPECT_NE(copy.get(), member.get());
  EXPECT_EQ(copy->u64Uin, 5u);
  EXPECT_EQ(copy->cFlag, 3);
  EXPECT_EQ(copy->second_word, 9u);
}

}  // namespace
