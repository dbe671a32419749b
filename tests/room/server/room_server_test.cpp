// The library's frames against the loopback room server over real UDP and TCP sockets. The
// server reads every frame with its own readers and every protobuf message with the real
// protobuf library, and logs what it read; the tests check that log as well as the answers.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/clock.h"
#include "room/messages/access_body_codec.h"
#include "room/records/ability_codec.h"
#include "room/support/room_server_client.h"
#include "room/wire/sdk_env.h"
#include "support/wait_for.h"

namespace pb = nsvyra::im::groupvideo::access;
using nsvyra::av::SetField;
using room_test::RoomMember;
using room_test::RoomServerControl;

namespace {

// The upper bound on a wait for something that must come. The silence limit below bounds a check
// that nothing comes, so it is kept short.
constexpr std::chrono::milliseconds kAnswerLimit(10000);
constexpr std::chrono::milliseconds kSilenceLimit(300);
// Both user numbers fit in 32 bits, which the version 1 frames of the reliable UDP test need.
// Their bytes are also written out by hand in that test's resend requests, so a new value here
// must be changed there too.
constexpr uint64_t kUinA = 0x1000000A;
constexpr uint64_t kUinB = 0x2000000B;

// Enter (0x109): the abilities and room type in, the room's numbers out.
struct EnterSend : tagCsCmdDataSend {
  // Created with the record, because WriteRequest dereferences it without a check.
  AVScopePtr<tagZUNAbilityOption> ability = MakeRef<tagZUNAbilityOption>();
  int32_t team_id = 0;
  uint32_t room_type = 0;
};
struct EnterReply : tagCsCmdDataReply {
  uint32_t room_id = 0;
  uint32_t context = 0;
  uint32_t room_type = 0;
};
// The template arguments tie the two records to one field of the access body. WriteRequest fills
// that field before the frame is encoded and ReadReply copies from it after the answer is decoded,
// so one codec object serves both halves of a PBCommand call.
class EnterCodec : public pb::AccessCmdCodecT<EnterSend, EnterReply, pb::kCreateRoomAndInField> {
 protected:
  bool WriteRequest(const EnterSend& send, pb::GroupVideoBodyReq& body) override {
    pb::CreateRoomAndInReq& r = body.create_room_and_in;
    // The scalars below are set through SetField with their field number. The nested ability is
    // filled in place by EncodeAbilityOption, so its presence is marked by hand.
    r.SetHasBit(1);
    SetField(r, 6, r.request_kind, 3);
    // The value is widened as a signed number first, so -1 goes out as 18446744073709551615, which
    // the enter test looks for. Going through uint32_t instead would give 4294967295.
    SetField(r, 8, r.team_id, static_cast<uint64_t>(static_cast<int64_t>(send.team_id)));
    SetField(r, 9, r.game_audio_mode, 0);
    SetField(r, 12, r.room_type, send.room_type);
    // A failure to encode the abilities becomes the failure of the whole request.
    return EncodeAbilityOption(*send.ability, &r.ability);
  }
  bool ReadReply(const pb::GroupVideoBodyRes& body, EnterReply& reply) override {
    reply.room_id = body.create_room_and_in.room_id;
    reply.context = body.create_room_and_in.context;
    reply.room_type = body.create_room_and_in.room_type;
    return true;
  }
};

// Hello (0x115) with its body extension; the reply's room type and key.
struct HelloSend : tagCsCmdDataSend {
  uint32_t rtt_ms = 0;
};
struct HelloReply : tagCsCmdDataReply {
  uint32_t room_type = 0;
  std::string room_key;
};
class HelloCodec : public pb::AccessCmdCodecT<HelloSend, HelloReply, pb::kLostDataUploadField> {
 protected:
  bool WriteRequest(const HelloSend& send, pb::GroupVideoBodyReq& body) override {
    pb::LostDataUploadReq& r = body.lost_data_upload;
    SetField(r, 8, r.rtt_ms, send.rtt_ms);
    // Marks the nested audio report as present; the last line of this method fills it in place.
    r.SetHasBit(26);
    auto audio = MakeRef<tagAudioReportState>();
    // One default channel is enough to prove that the repeated field travels: the server's log
    // must show exactly one entry.
    audio->channels.emplace_back();
    return EncodeAudioReportState(*audio, &r.audio);
  }
  bool ReadReply(const pb::GroupVideoBodyRes& body, HelloReply& reply) override {
    reply.room_type = body.lost_data_upload.room_type;
    reply.room_key = body.lost_data_upload.room_key;
    return true;
  }
};

// Game audio mode (0x129): only the reply's presence counts.
struct ModeSend : tagCsCmdDataSend {};
class ModeCodec : public pb::AccessCmdCodecT<ModeSend, tagCsCmdDataReply, pb::kGameAudioModeField> {
 protected:
  bool WriteRequest(const ModeSend&, pb::GroupVideoBodyReq& body) override {
    SetField(body.game_audio_mode, 1, body.game_audio_mode.mode, 1);
    return true;
  }
  // There is nothing to copy out; the tests read the result code and text from the base reply
  // record.
  bool ReadReply(const pb::GroupVideoBodyRes&, tagCsCmdDataReply&) override { return true; }
};

// Fetch-all (0x0B), binary: the member list.
struct FetchSend : tagCsCmdDataSend {};
struct FetchReply : tagCsCmdDataReply {
  uint32_t update_sequence = 0;
  std::vector<uint64_t> members;
};
// The reads follow the layout on the wire: u32, u32 update sequence, u16 count, then for each
// member a u64 user number and two single bytes, and a closing u32. A count of zero leaves the
// member list empty.
class FetchCodec : public CsCmdCodecT<FetchSend, FetchReply> {
 protected:
  void EncodeBody() override { writer().PutUInt32(0); }
  void DecodeBody(uintptr_t) override {
    uint32_t first = 0;
    uint32_t last = 0;
    uint16_t count = 0;
    // The value is not used, but it must be read: without this step every later field would be
    // taken from four bytes too early.
    reader().GetUInt32(first);
    reader().GetUInt32(response().update_sequence);
    reader().GetUInt16(count);
    for (uint16_t i = 0; i < count; ++i) {
      uint64_t uin = 0;
      uint8_t flag = 0;
      reader().GetUInt64(uin);
      // Both single bytes go into the same variable because only their width matters here;
      // skipping one would shift the next user number.
      reader().GetUInt8(flag);
      reader().GetUInt8(flag);
      response().members.push_back(uin);
    }
    reader().GetUInt32(last);
  }
};

// Quit (0x11), binary.
struct QuitSend : tagCsCmdDataSend {};
class QuitCodec : public CsCmdCodecT<QuitSend, tagCsCmdDataReply> {
 protected:
  void EncodeBody() override {
    writer().PutUInt32(1);
    writer().PutUInt32(0);
  }
  void DecodeBody(uintptr_t) override {
    uint32_t value = 0;
    reader().GetUInt32(value);
  }
};

// A member-change push body: {operation, uin} of its one entry.
std::pair<uint16_t, uint64_t> MemberChange(const tagScPushPacketRecv& push) {
  CBIPack body;
  body.SetUnpackBuffer(push.body.bytes(), true);
  uint16_t count = 0, operation = 0;
  uint32_t update_sequence = 0;
  uint64_t uin = 0;
  body.GetUInt16(count);
  body.GetUInt32(update_sequence);
  body.GetUInt16(operation);
  body.GetUInt64(uin);
  return {operation, uin};
}

// Fixture for one loopback server named "a", the name that the rules in the tests refer to.
// Members share its clock, key and sequence counter; PBCommand does one protobuf round trip, Enter
// builds on it, and Logged shows what the server read.
class RoomServerTest : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so a machine without the server
    // reports a skip and not a failure.
    if (auto why = room_test::RoomServerUnavailable()) GTEST_SKIP() << *why;
    // The tests compare exact numbers of logged requests and rely on their own rules only, so each
    // starts from a reset server.
    ASSERT_TRUE(control_.Run(R"({"op": "reset"})")["ok"].asBool());
    ports_ = control_.Open("a");
    ASSERT_NE(ports_.first, 0);
  }

  // Sends a protobuf command and reads its reply: the reply record, or none when no reply
  // came or it did not decode.
  AVScopePtr<tagCsCmdDataReply> PBCommand(RoomMember& member, tagCsCmdDataSend* send,
                                          ICsCmdCodec& codec, uint32_t reply_sub) {
    CBIBuffer frame;
    // The counter goes up before use, so the first request of a test has sequence 101 and no later
    // request repeats it. A failed encode stops the chain before anything is sent.
    if (!member.Coder().EncodePBCsRequest(++sequence_, send, &codec, frame) ||
        !member.Send(frame)) {
      return nullptr;
    }
    const auto answer = member.Receive(reply_sub, kAnswerLimit);
    AVScopePtr<tagPBCmdPacket> packet;
    AVScopePtr<tagCsCmdDataReply> reply;
    // The steps depend on each other from left to right: the answer must exist before it is
    // dereferenced, and the packet from the first decode feeds the second. The codec and the send
    // record are the ones used for the request.
    if (!answer || !member.Coder().DecodePBPacket(*answer, &packet) ||
        !member.Coder().DecodePBCsResponse(packet.get(), &codec, send, &reply)) {
      return nullptr;
    }
    return reply;
  }

  // Sends the enter request until the answer comes; the reply record.
  AVScopePtr<EnterReply> Enter(RoomMember& member, uint8_t tcp,
                               std::optional<tagUDTParamRecord> udt = std::nullopt) {
    // The request goes out once through PBCommand, which then waits up to kAnswerLimit. The
    // transport flag only describes the client in the abilities; the caller must have connected
    // the member the same way.
    auto send = MakeRef<EnterSend>();
    send->send_sub_command = 0x109;
    send->ability->bTCP = tcp;
    send->ability->udt = udt;
    send->ability->strClientVersion = "2.5.0";
    send->room_type = 2;
    // A negative number on purpose, to test the widening in WriteRequest.
    send->team_id = -1;
    EnterCodec codec;
    AVScopePtr<tagCsCmdDataReply> reply = PBCommand(member, send.get(), codec, 0x10A);
    // The cast of a null reply gives null, so a lost answer and a reply of another type both end
    // as an empty result that the caller's ASSERT_TRUE catches.
    auto* entered = dynamic_cast<EnterReply*>(reply.get());
    if (entered && entered->ret_code == 0) {
      // Later frames of this member are built with these numbers, so they are stored only on
      // success. An answer with result 0 and room id 0 counts as success and stores 0; the
      // scripted test puts the real id back afterwards.
      member.Room().room_id = entered->room_id;
      member.Room().context = entered->context;
    }
    // The local reply gives up its reference on return, so the result takes one of its own.
    return AVScopePtr<EnterReply>::Retain(entered);
  }

  // The requests the server logged with this sub-command.
  std::vector<Json::Value> Logged(uint32_t sub) {
    // Fetches the log anew on each call and keeps its order, so entry 0 is the earliest request
    // with that sub-command. Callers that expect a request without an answer to wait for must
    // poll.
    std::vector<Json::Value> out;
    for (const Json::Value& entry : control_.Requests()) {
      if (entry["sub"].asUInt() == sub) out.push_back(entry);
    }
    return out;
  }

  ManualClock clock_;
  RoomServerControl control_;
  // The UDP port is first and the TCP port second.
  std::pair<uint16_t, uint16_t> ports_;
  // Shared by all members of a test, for requests as well as for some of the stream frames.
  uint32_t sequence_ = 100;
  // The server puts members with the same key into the same room, which is how A and B meet.
  const std::vector<uint8_t> key_ = {0x4B, 0x31, 0x32};
};

// A is on UDP and B on TCP, so each push and relay between them also crosses from one transport to
// the other. The steps build on each other: both must enter before the relay, and B must still be
// in the room for the member list.
TEST_F(RoomServerTest, EnterRelayFetchHelloAndQuitOverUdpAndTcp) {
  RoomMember a(kUinA, key_, clock_);
  RoomMember b(kUinB, key_, clock_);
  ASSERT_TRUE(a.ConnectUdp(ports_.first));
  ASSERT_TRUE(b.ConnectTcp(ports_.second));

  tagUDTParamRecord udt;
  // One word is marked as not set, one is 1, and the rest keep their defaults. The log is then
  // expected to lack values_1, to show 1 in values_9 and to show an explicit 0 in values_2.
  udt.dwSendq = kAbilityNotSet;
  udt.dwFlag = 1;
  AVScopePtr<EnterReply> entered_a = Enter(a, 0, udt);
  ASSERT_TRUE(entered_a);
  EXPECT_EQ(entered_a->ret_code, 0);
  EXPECT_NE(entered_a->room_id, 0u);
  EXPECT_EQ(entered_a->room_type, 2u);
  AVScopePtr<EnterReply> entered_b = Enter(b, 1);
  ASSERT_TRUE(entered_b);
  EXPECT_EQ(entered_b->room_id, entered_a->room_id);  // the same key, the same room

  // The server read both enter requests, abilities included, with the protobuf library.
  const std::vector<Json::Value> enters = Logged(0x109);
  // An assertion and not an expectation, because the entries are indexed right below.
  ASSERT_EQ(enters.size(), 2u);
  for (const Json::Value& e : enters) EXPECT_FALSE(e.isMember("error")) << e["error"].asString();
  const Json::Value& request = enters[0]["body"]["create_room_and_in"];
  EXPECT_EQ(request["ability"]["general"]["transport"].asUInt(), 1u);
  EXPECT_EQ(enters[1]["body"]["create_room_and_in"]["ability"]["general"]["transport"].asUInt(),
            2u);
  // The test names no codecs, so these ten come from the default ability record and its encoder.
  EXPECT_EQ(request["ability"]["video"]["codecs"].size(), 10u);
  EXPECT_EQ(request["team_id"].asString(), "18446744073709551615");
  EXPECT_EQ(request["request_kind"].asUInt(), 3u);
  // A word that is not set stays off the wire; a zero is sent.
  const Json::Value& udt_seen = request["ability"]["special"]["udt"];
  EXPECT_FALSE(udt_seen.isMember("values_1"));
  EXPECT_EQ(udt_seen["values_9"].asUInt(), 1u);
  EXPECT_EQ(udt_seen["values_2"].asUInt(), 0u);
  EXPECT_TRUE(udt_seen.isMember("values_2"));
  EXPECT_FALSE(request["ability"]["general"].isMember("role_type"));
  EXPECT_EQ(enters[0]["head"]["access"]["uin"].asString(), std::to_string(kUinA));

  // A hears of B's arrival and answers the push.
  const auto joined = a.Receive(0x19, kAnswerLimit);
  ASSERT_TRUE(joined);
  AVScopePtr<tagScPushPacketRecv> push;
  ASSERT_TRUE(a.Coder().DecodeScPush(*joined, &push));
  EXPECT_EQ(MemberChange(*push), std::make_pair(uint16_t{1}, kUinB));
  auto push_reply = MakeRef<tagScPushDataReply>();
  push_reply->reply_sub_command = 0x1A;
  const std::vector<uint8_t> zero(4);
  push_reply->body.Assign(zero);
  CBIBuffer frame;
  // The reply is built from the received push, which ties it to that push. Whether the server
  // could read it is checked at the end of the test.
  ASSERT_TRUE(a.Coder().EncodeScPushReply(push.get(), push_reply.get(), nullptr, frame));
  ASSERT_TRUE(a.Send(frame));

  // A's stream reaches B as 0x18 frames numbered for B, carrying A's uin.
  const std::vector<uint8_t> voice = {1, 2, 3, 4, 5};
  // A numbers its frames 7000 and 7001. The server gives them numbers of its own for B, so the
  // test can only expect two consecutive values that do not start at 7000.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(a.Coder().EncodeStreamOut(7000 + i, voice, frame));
    ASSERT_TRUE(a.Send(frame));
  }
  std::vector<uint32_t> down_sequences;
  for (int i = 0; i < 2; ++i) {
    const auto down = b.Receive(0x18, kAnswerLimit);
    ASSERT_TRUE(down);
    AVScopePtr<tagStreamPacket> packet;
    ASSERT_TRUE(b.Coder().DecodeStreamIn(*down, &packet));
    EXPECT_EQ(packet->uin, kUinA);
    EXPECT_EQ(std::vector<uint8_t>(packet->data.bytes().begin(), packet->data.bytes().end()),
              voice);
    down_sequences.push_back(packet->sequence);
  }
  EXPECT_EQ(down_sequences[1], down_sequences[0] + 1);
  EXPECT_NE(down_sequences[0], 7000u);

  // The member list includes the asker.
  auto fetch = MakeRef<FetchSend>();
  fetch->send_sub_command = 0x0B;
  FetchCodec fetch_codec;
  ASSERT_TRUE(b.Coder().EncodeCsRequest(++sequence_, fetch.get(), &fetch_codec, frame));
  ASSERT_TRUE(b.Send(frame));
  const auto list = b.Receive(0x0C, kAnswerLimit);
  ASSERT_TRUE(list);
  AVScopePtr<tagCsCmdDataReply> reply;
  ASSERT_TRUE(b.Coder().DecodeCsResponse(*list, &fetch_codec, fetch.get(), &reply));
  EXPECT_EQ(reply->ret_code, 0);
  // The members are listed in the order they entered.
  EXPECT_EQ(dynamic_cast<FetchReply*>(reply.get())->members, (std::vector<uint64_t>{kUinA, kUinB}));

  // The hello carries its round trip in the head and gets the room type back.
  auto hello = MakeRef<HelloSend>();
  hello->send_sub_command = 0x115;
  hello->rtt_ms = 42;
  hello->body_extension = MakeRef<tagSimpleBodyExt>();
  // This copy of the round trip travels in the head, apart from the one in the body, and is the
  // one the log check below reads.
  hello->body_extension->first = 42;
  HelloCodec hello_codec;
  reply = PBCommand(a, hello.get(), hello_codec, 0x116);
  ASSERT_TRUE(reply);
  EXPECT_EQ(dynamic_cast<HelloReply*>(reply.get())->room_type, 2u);
  const std::vector<Json::Value> hellos = Logged(0x115);
  ASSERT_EQ(hellos.size(), 1u);
  EXPECT_FALSE(hellos[0].isMember("error")) << hellos[0]["error"].asString();
  EXPECT_EQ(hellos[0]["head"]["access"]["body_extension"]["first"].asUInt(), 42u);
  EXPECT_EQ(hellos[0]["body"]["lost_data_upload"]["audio"]["channels"].size(), 1u);

  // B leaves; A hears of it.
  auto quit = MakeRef<QuitSend>();
  quit->send_sub_command = 0x11;
  QuitCodec quit_codec;
  ASSERT_TRUE(b.Coder().EncodeCsRequest(++sequence_, quit.get(), &quit_codec, frame));
  ASSERT_TRUE(b.Send(frame));
  // Waiting for the quit reply shows that the server has handled the request before A looks for
  // the second member change.
  ASSERT_TRUE(b.Receive(0x12, kAnswerLimit));
  const auto left = a.Receive(0x19, kAnswerLimit);
  ASSERT_TRUE(left);
  ASSERT_TRUE(a.Coder().DecodeScPush(*left, &push));
  EXPECT_EQ(MemberChange(*push), std::make_pair(uint16_t{2}, kUinB));

  // The push reply arrived as the server expects it.
  const std::vector<Json::Value> replies = Logged(0x1A);
  // There is one entry because A answered only the push about B joining, not the one about B
  // leaving.
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["tick"].asUInt(), 1u);
  EXPECT_FALSE(replies[0].isMember("error"));
}

// Follows one media frame through its whole life in both header versions: A sends, the server
// acknowledges to A and relays to B, then B asks for the frame again. A sends nothing for the
// resend, so the server must answer from its own copy.
TEST_F(RoomServerTest, ReliableUdpMediaIsAcknowledgedRelayedAndResent) {
  RoomMember a(kUinA, key_, clock_);
  RoomMember b(kUinB, key_, clock_);
  ASSERT_TRUE(a.ConnectUdp(ports_.first));
  ASSERT_TRUE(b.ConnectUdp(ports_.first));
  ASSERT_TRUE(Enter(a, 0));
  ASSERT_TRUE(Enter(b, 0));

  const std::vector<uint8_t> voice = {9, 8, 7};
  CBIBuffer frame;
  // Sequence 555 is 0x022B. The same bytes come back in the acknowledgement and are named in the
  // resend request.
  ASSERT_TRUE(a.Coder().EncodeUDTData_V2(0x1A1, 555, voice, {}, frame, 1, 1001));
  ASSERT_TRUE(a.Send(frame));
  const auto ack = a.Receive(0x1A2, kAnswerLimit);
  ASSERT_TRUE(ack);
  // u16 flag, u16 count, the sequence.
  const std::vector<uint8_t> ack_body(ack->end() - 9, ack->end() - 1);
  EXPECT_EQ(ack_body, (std::vector<uint8_t>{0, 1, 0, 1, 0, 0, 0x02, 0x2B}));

  const auto relayed = b.Receive(0x1A4, kAnswerLimit);
  ASSERT_TRUE(relayed);
  // Resend request: u16 count, {u64 uin, u8 sub type, u32 sequence}, u32 0.
  const std::vector<uint8_t> request = {0, 1, 0, 0,    0,    0, 0x10, 0, 0, 0x0A,
                                        1, 0, 0, 0x02, 0x2B, 0, 0,    0, 0};
  // The 19 bytes are 2 for the count, 8 + 1 + 4 for the one entry and 4 for the closing zero. The
  // entry names A, the sender of the lost frame, and not B, who asks.
  ASSERT_TRUE(b.Coder().EncodeUDTData_V2(0x1A5, ++sequence_, request, {}, frame, 0, 0));
  ASSERT_TRUE(b.Send(frame));
  const auto resent = b.Receive(0x1A8, kAnswerLimit);
  ASSERT_TRUE(resent);
  // The first nine bytes are left out because the relay and the resend have different
  // sub-commands, 0x1A4 and 0x1A8. The rest must match byte for byte.
  EXPECT_EQ(std::vector<uint8_t>(resent->begin() + 9, resent->end()),
            std::vector<uint8_t>(relayed->begin() + 9, relayed->end()));
  // Three voice bytes and the end byte make the offset of 4.
  EXPECT_TRUE(std::equal(voice.begin(), voice.end(), resent->end() - 4));

  // The same in the 32-bit user-number mode (version 1 headers).
  ASSERT_TRUE(a.Coder().EncodeUDTData(0xA1, 556, voice, frame));
  ASSERT_TRUE(a.Send(frame));
  const auto ack_v1 = a.Receive(0xA2, kAnswerLimit);
  ASSERT_TRUE(ack_v1);
  EXPECT_EQ(std::vector<uint8_t>(ack_v1->end() - 9, ack_v1->end() - 1),
            (std::vector<uint8_t>{0, 1, 0, 1, 0, 0, 0x02, 0x2C}));
  ASSERT_TRUE(b.Receive(0xA4, kAnswerLimit));
  // Resend request: u16 count, {u32 uin, u32 sequence}, u32 0.
  const std::vector<uint8_t> request_v1 = {0, 1, 0x10, 0, 0, 0x0A, 0, 0, 0x02, 0x2C, 0, 0, 0, 0};
  // Without a sub type and with a 32-bit user number an entry takes 8 bytes, so the request is 2 +
  // 8 + 4 = 14 bytes long.
  ASSERT_TRUE(b.Coder().EncodeUDTData(0xA5, ++sequence_, request_v1, frame));
  ASSERT_TRUE(b.Send(frame));
  const auto resent_v1 = b.Receive(0xA8, kAnswerLimit);
  ASSERT_TRUE(resent_v1);
  EXPECT_TRUE(std::equal(voice.begin(), voice.end(), resent_v1->end() - 4));
  // Each of these frames was sent once, so more than one log entry would mean that a frame was
  // counted twice.
  for (uint32_t sub : {0x1A1u, 0x1A5u, 0xA1u, 0xA5u}) {
    const std::vector<Json::Value> logged = Logged(sub);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_FALSE(logged[0].isMember("error")) << logged[0]["error"].asString();
  }
}

// Takes the server through an error result, reordered frames, a parameter push, a kick and
// silence, in one room. The silence comes last because the server answers no enter after it.
TEST_F(RoomServerTest, ServerFaultsOnCommand) {
  RoomMember a(kUinA, key_, clock_);
  RoomMember b(kUinB, key_, clock_);
  ASSERT_TRUE(a.ConnectUdp(ports_.first));
  ASSERT_TRUE(b.ConnectTcp(ports_.second));
  ASSERT_TRUE(Enter(a, 0));
  ASSERT_TRUE(Enter(b, 1));
  ASSERT_TRUE(a.Receive(0x19, kAnswerLimit));

  // An error reply still carries its command's message.
  ASSERT_TRUE(control_
                  .Run(R"({"op": "rule", "server": "a",
                                   "rule": {"sub": 297, "result": 5, "text": "busy"}})")["ok"]
                  .asBool());
  // The JSON rule gives sub-commands in decimal: 297 is 0x129, the command sent here.
  auto mode = MakeRef<ModeSend>();
  mode->send_sub_command = 0x129;
  ModeCodec mode_codec;
  AVScopePtr<tagCsCmdDataReply> reply = PBCommand(a, mode.get(), mode_codec, 0x12A);
  // An error result is not a failed decode: the record must exist and carry the code 5 and the
  // text of the rule.
  ASSERT_TRUE(reply);
  CBIBuffer frame;
  AVScopePtr<tagPBCmdPacket> packet;
  EXPECT_EQ(reply->ret_code, 5);
  EXPECT_EQ(reply->ret_msg.view(), "busy");

  // Held frames arrive in reverse order.
  ASSERT_TRUE(control_
                  .Run(R"({"op": "rule", "server": "a",
                                   "rule": {"out": 24, "hold": 2}})")["ok"]
                  .asBool());
  const std::vector<uint8_t> first = {1}, second = {2};
  // The rule holds frames going out as 0x18, decimal 24, until there are two. Both must therefore
  // be sent before the first receive, or that receive would wait in vain.
  for (const auto* data : {&first, &second}) {
    ASSERT_TRUE(a.Coder().EncodeStreamOut(++sequence_, *data, frame));
    ASSERT_TRUE(a.Send(frame));
  }
  std::vector<uint8_t> order;
  for (int i = 0; i < 2; ++i) {
    const auto down = b.Receive(0x18, kAnswerLimit);
    ASSERT_TRUE(down);
    AVScopePtr<tagStreamPacket> stream;
    ASSERT_TRUE(b.Coder().DecodeStreamIn(*down, &stream));
    order.push_back(stream->data.bytes()[0]);
  }
  // B listens on TCP, which keeps the order of what is sent, so the reversal must come from the
  // server's rule.
  EXPECT_EQ(order, (std::vector<uint8_t>{2, 1}));

  // Parameters pushed; the client's reply is read by the server.
  ASSERT_TRUE(control_
                  .Run(R"({"op": "push_params", "uin": )" + std::to_string(kUinB) +
                       R"(, "udt": {"enable": 1, "sendq": 40}})")["ok"]
                  .asBool());
  const auto params = b.Receive(0x11B, kAnswerLimit);
  ASSERT_TRUE(params);
  ASSERT_TRUE(b.Coder().DecodePBPacket(*params, &packet));
  pb::GroupVideoBodyReq qos;
  ASSERT_TRUE(pb::ParseAccessBody(packet->body.bytes(), pb::kSelectAbilityField, qos));
  EXPECT_EQ(qos.select_ability.net.udt.enable, 1u);
  EXPECT_EQ(qos.select_ability.net.udt.sendq, 40u);
  // The command gave only UDT parameters, so field 1 of the message must be absent and not merely
  // zero.
  EXPECT_FALSE(qos.select_ability.HasField(1));
  pb::AccessPushReplyCodecT<tagScPushDataReply, pb::kSelectAbilityField> qos_reply_codec;
  auto qos_reply = MakeRef<tagScPushDataReply>();
  qos_reply->reply_sub_command = 0x11C;
  ASSERT_TRUE(
      b.Coder().EncodePBScPushReply(packet.get(), qos_reply.get(), &qos_reply_codec, frame));
  ASSERT_TRUE(b.Send(frame));

  // A kick-out push.
  ASSERT_TRUE(
      control_
          .Run(R"({"op": "kick", "client_type": 7, "uin": )" + std::to_string(kUinA) + "}")["ok"]
          .asBool());
  const auto kicked = a.Receive(0x62, kAnswerLimit);
  ASSERT_TRUE(kicked);
  AVScopePtr<tagScPushPacketRecv> push;
  ASSERT_TRUE(a.Coder().DecodeScPush(*kicked, &push));
  // The length is asserted first because byte 6, which holds the client type of the command, is
  // read next.
  ASSERT_EQ(push->body.length(), 11u);
  EXPECT_EQ(push->body.bytes()[6], 7);

  // A silent server hears the enter three times and answers none.
  ASSERT_TRUE(control_.Run(R"({"op": "silent", "server": "a", "on": true})")["ok"].asBool());
  RoomMember c(0x3000000C, key_, clock_);
  ASSERT_TRUE(c.ConnectUdp(ports_.first));
  auto enter = MakeRef<EnterSend>();
  enter->send_sub_command = 0x109;
  EnterCodec enter_codec;
  // The frame is encoded once and sent three times, so the server sees three copies with the same
  // sequence, as from a client that repeats its request.
  ASSERT_TRUE(c.Coder().EncodePBCsRequest(++sequence_, enter.get(), &enter_codec, frame));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(c.Send(frame));
  EXPECT_TRUE(c.NothingArrives(kSilenceLimit));
  // The five are the enters of A and B and the three copies from C. No answer tells when the
  // server has read the copies, so the log is polled.
  ASSERT_TRUE(WaitFor([&] { return Logged(0x109).size() == 5; }, kAnswerLimit));

  const std::vector<Json::Value> qos_replies = Logged(0x11C);
  ASSERT_EQ(qos_replies.size(), 1u);
  EXPECT_FALSE(qos_replies[0].isMember("error")) << qos_replies[0]["error"].asString();
  // Nothing in the test sets this result; the 1 comes from the encoding of the push reply.
  EXPECT_EQ(qos_replies[0]["head"]["access"]["result"].asInt(), 1);
}

// Each rule here is used up by one match: C's enter gets the real room id although B's was
// answered with 0, and only one media frame is dropped. The JSON sub-commands are decimal: 265 is
// 0x109, 277 is 0x115 and 297 is 0x129.
TEST_F(RoomServerTest, ScriptedAnswersAndPushes) {
  RoomMember a(kUinA, key_, clock_);
  RoomMember b(kUinB, key_, clock_);
  ASSERT_TRUE(a.ConnectUdp(ports_.first));
  ASSERT_TRUE(b.ConnectUdp(ports_.first));
  AVScopePtr<EnterReply> entered = Enter(a, 0);
  ASSERT_TRUE(entered);

  // An enter answered with room id 0 and result 0.
  ASSERT_TRUE(control_
                  .Run(R"({"op": "rule", "server": "a",
                               "rule": {"sub": 265, "room_id": 0}})")["ok"]
                  .asBool());
  AVScopePtr<EnterReply> without_room = Enter(b, 0);
  ASSERT_TRUE(without_room);
  EXPECT_EQ(without_room->ret_code, 0);
  EXPECT_EQ(without_room->room_id, 0u);
  // Enter stored the 0 from the altered answer. The server did put B into A's room, as the relayed
  // media below show, so the record is set to match.
  b.Room().room_id = entered->room_id;

  // A doubled reply.
  ASSERT_TRUE(control_
                  .Run(R"({"op": "rule", "server": "a",
                               "rule": {"sub": 297, "double": true}})")["ok"]
                  .asBool());
  auto mode = MakeRef<ModeSend>();
  mode->send_sub_command = 0x129;
  ModeCodec mode_codec;
  CBIBuffer frame;
  // Sent by hand and not through PBCommand, which reads a single reply and would leave the second
  // copy unchecked.
  ASSERT_TRUE(a.Coder().EncodePBCsRequest(++sequence_, mode.get(), &mode_codec, frame));
  ASSERT_TRUE(a.Send(frame));
  ASSERT_TRUE(a.Receive(0x12A, kAnswerLimit));
  ASSERT_TRUE(a.Receive(0x12A, kAnswerLimit));

  // A hello reply hands out a new key, which then leads to the same room.
  ASSERT_TRUE(control_
                  .Run(R"({"op": "rule", "server": "a",
                               "rule": {"sub": 277, "new_key": "4b33"}})")["ok"]
                  .asBool());
  auto hello = MakeRef<HelloSend>();
  hello->send_sub_command = 0x115;
  HelloCodec hello_codec;
  AVScopePtr<tagCsCmdDataReply> reply = PBCommand(a, hello.get(), hello_codec, 0x116);
  ASSERT_TRUE(reply);
  AVScopePtr<tagPBCmdPacket> packet;
  // The rule's new_key is hexadecimal, so 4b33 arrives as the two characters K3, the same two
  // bytes that C enters with.
  EXPECT_EQ(dynamic_cast<HelloReply*>(reply.get())->room_key, "K3");
  RoomMember c(0x3000000C, {0x4B, 0x33}, clock_);
  ASSERT_TRUE(c.ConnectTcp(ports_.second));
  AVScopePtr<EnterReply> entered_c = Enter(c, 1);
  ASSERT_TRUE(entered_c);
  // C never held the old key, so the equal room id shows that the new key leads to A's room.
  EXPECT_EQ(entered_c->room_id, entered->room_id);

  // A dropped media frame: only the second one is relayed.
  ASSERT_TRUE(
      control_.Run(R"({"op": "rule", "server": "a", "rule": {"out": 24, "drop": true}})")["ok"]
          .asBool());
  for (uint8_t value : {1, 2}) {
    const std::vector<uint8_t> data = {value};
    ASSERT_TRUE(a.Coder().EncodeStreamOut(++sequence_, data, frame));
    ASSERT_TRUE(a.Send(frame));
  }
  // B joined before C, so B's copy of the first frame is the one dropped.
  const auto b_heard = b.Receive(0x18, kAnswerLimit);
  ASSERT_TRUE(b_heard);
  // The voice is the single byte at offset 29 of the whole frame. Access through at() throws on a
  // shorter frame instead of reading past its end.
  EXPECT_EQ(b_heard->at(29), 2);
  // The rule was spent on B's copy, so C still hears both frames, in order.
  for (uint8_t value : {1, 2}) {
    const auto c_heard = c.Receive(0x18, kAnswerLimit);
    ASSERT_TRUE(c_heard);
    EXPECT_EQ(c_heard->at(29), value);
  }

  // A merged packet in three parts, pushed out of order.
  ASSERT_TRUE(control_
                  .Run(R"({"op": "push_merged", "hex": "0102030405060708", "parts": 3,
                           "order": [3, 1, 2], "sequence": 9, "uin": )" +
                       std::to_string(kUinA) + "}")["ok"]
                  .asBool());
  std::vector<uint16_t> indexes;
  for (int i = 0; i < 3; ++i) {
    const auto part = a.Receive(0x23, kAnswerLimit);
    ASSERT_TRUE(part);
    AVScopePtr<tagScPushPacketRecv> push;
    ASSERT_TRUE(a.Coder().DecodeScPush(*part, &push));
    // Bytes 6 and 7 of the body hold the part number, high byte first: 00 03 is part 3. The parts
    // are read as they arrive and are not put together here.
    indexes.push_back(static_cast<uint16_t>(push->body.bytes()[6] << 8 | push->body.bytes()[7]));
  }
  EXPECT_EQ(indexes, (std::vector<uint16_t>{3, 1, 2}));

  // A redirect push.
  ASSERT_TRUE(control_
                  .Run(R"({"op": "redirect", "text": "127.0.0.1:9", "value": 4, "uin": )" +
                       std::to_string(kUinA) + "}")["ok"]
                  .asBool());
  const auto redirect = a.Receive(0x31F, kAnswerLimit);
  ASSERT_TRUE(redirect);
  ASSERT_TRUE(a.Coder().DecodePBPacket(*redirect, &packet));
  pb::GroupVideoBodyReq body;
  ASSERT_TRUE(pb::ParseAccessBody(packet->body.bytes(), pb::kIpRedirectField, body));
  EXPECT_EQ(body.ip_redirect.text, "127.0.0.1:9");
  EXPECT_EQ(body.ip_redirect.value, 4u);

  // The server ends its TCP connections: C is gone from the room.
  ASSERT_TRUE(control_.Run(R"({"op": "disconnect", "server": "a"})")["ok"].asBool());
  // A heard of B and C joining first.
  std::vector<std::pair<uint16_t, uint64_t>> changes;
  // The first two pushes reached A long before this point and were kept while it received frames
  // with other sub-commands. The third comes from the disconnect.
  for (int i = 0; i < 3; ++i) {
    const auto change = a.Receive(0x19, kAnswerLimit);
    ASSERT_TRUE(change);
    AVScopePtr<tagScPushPacketRecv> push;
    ASSERT_TRUE(a.Coder().DecodeScPush(*change, &push));
    changes.push_back(MemberChange(*push));
  }
  // A lost TCP connection is reported with operation 2, like a quit. B is on UDP, has no
  // connection to end, and so does not appear as leaving.
  EXPECT_EQ(changes,
            (std::vector<std::pair<uint16_t, uint64_t>>{{1, kUinB}, {1, c.uin()}, {2, c.uin()}}));
}

}  // namespace

// A user who left rooms without a quit (UDP clients that went away) is still listed there;
// what the server pushes to that user goes to the room entered last.
TEST_F(RoomServerTest, PushesReachTheRoomThatTheUserEnteredLast) {
  constexpr uint64_t kUin = 0x3000000D;
  // All members stay alive until the end, so each room's socket can still be checked for the push.
  std::vector<std::unique_ptr<RoomMember>> members;
  for (uint8_t room = 1; room <= 6; ++room) {
    // The second byte of the key differs each time, so the same user enters six different rooms.
    members.push_back(std::make_unique<RoomMember>(kUin, std::vector<uint8_t>{'r', room}, clock_));
    ASSERT_TRUE(members.back()->ConnectUdp(ports_.first));
    ASSERT_TRUE(Enter(*members.back(), 0));
  }
  ASSERT_TRUE(
      control_.Run(R"({"op": "kick", "client_type": 4, "uin": )" + std::to_string(kUin) + "}")["ok"]
          .asBool());
  EXPECT_TRUE(members.back()->Receive(0x62, kAnswerLimit));
  // The last member has its push by now, so a short wait is enough for the others, about 250 ms
  // for all five. Writing the bound as i + 1 leaves out the last member without subtracting from
  // an unsigned size.
  for (size_t i = 0; i + 1 < members.size(); ++i) {
    EXPECT_FALSE(members[i]->Receive(0x62, std::chrono::milliseconds(50))) << "room " << i + 1;
  }
}
