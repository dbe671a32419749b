// The enter-room request on a clock of the test's own: its packet and body bytes, the decoding
// of the application server's answers, and the job's attempts, answers and ending, with a
// network of the test's own that records what is sent and answers when told.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/enter_room_job.h"
#include "room/support/room_task_thread.h"
#include "support/hex.h"

namespace {
using nsvyra::av::AVRoomMultiInfoImpl;
using nsvyra::av::EnterRoomCallback;
using nsvyra::av::HostMessageQueue;
using nsvyra::av::RoomServerInfo;
using namespace nsvyra::av::multi::app;
// The application server's network adapter (the room connection has one of the same name).
using AppServerNetwork = nsvyra::av::multi::app::NetworkImpl;

std::vector<uint8_t> Bytes(const std::string& hex) { return testhex::ByteVector(hex); }

// The reply packet head: five unused fields, then result and text.
std::string ReplyHead(uint32_t result, const std::string& text_hex, size_t text_length) {
  char head[64];
  std::snprintf(head, sizeof head,
                "0000"
                "0000"
                "0000"
                "00000000"
                "0002"
                "%08x%04x",
                result, static_cast<unsigned>(text_length));
  return head + text_hex;
}
// A reply body: key "a1b2", four unused fields, the servers, the trailing word.
std::string ReplyBody(const std::string& servers_hex, int count) {
  char body[16];
  std::snprintf(body, sizeof body, "%02x", count);
  return "02a1b2"
         "000000000000" +
         std::string(body) + servers_hex + "00000000";
}

TEST(EnterRoomMessagesTest, AnswersDecodeOrNot) {
  EnterRoomResponse r;
  // Two servers: 127.0.0.1:1234 over TCP and oc, 10.0.0.2:80 over UDP with stray flag bits.
  const std::string servers =
      "7f00000104d281"
      "0a00000200507e";
  ASSERT_TRUE(DecodeEnterRoomAnswer(Bytes(ReplyHead(0, "", 0) + ReplyBody(servers, 2)), &r));
  EXPECT_EQ(r.result, 0u);
  EXPECT_EQ(r.room_key, Bytes("a1b2"));
  ASSERT_EQ(r.servers.size(), 2u);
  const auto* a = reinterpret_cast<const uint8_t*>(&r.servers[0].ipv4_network_order);
  EXPECT_EQ((std::vector<uint8_t>(a, a + 4)), Bytes("7f000001"));  // as on the wire
  EXPECT_EQ(r.servers[0].port, 1234);
  EXPECT_EQ(r.servers[0].is_tcp, 1);
  EXPECT_EQ(r.servers[0].is_oc, 1);
  EXPECT_EQ(r.servers[1], (RoomServerInfo{r.servers[1].ipv4_network_order, 80, 0, 0}));

  EnterRoomResponse e;
  ASSERT_TRUE(DecodeEnterRoomAnswer(Bytes(ReplyHead(33, "6e6f", 2) + ReplyBody("", 0)), &e));
  EXPECT_EQ(e.result, 33u);
  EXPECT_EQ(e.text, "no");

  const std::string whole = ReplyHead(0, "", 0) + ReplyBody(servers, 2);
  const struct {
    const char* what;
    std::string hex;
  } broken[] = {
      {"no body", ReplyHead(0, "", 0)},
      {"short trailing word", whole.substr(0, whole.size() - 2)},
      {"fewer servers than counted", ReplyHead(0, "", 0) + ReplyBody(servers, 3)},
      {"text longer than the packet", ReplyHead(0, "6e", 9)},
      {"head cut", "00000000"},
  };
  for (const auto& b : broken) {
    EnterRoomResponse out;
    EXPECT_FALSE(DecodeEnterRoomAnswer(Bytes(b.hex), &out)) << b.what;
  }
}

// A network that records the requests and their reply delegates.
class RecordingNetwork final : public Network {
 public:
  bool SendCmd(EnterRoomRequest* request, nsvyra::av::MultiVideoCsCmdCallback* reply) override {
    numbering->AssignSequence(*request);
    CBIBuffer packet;
    EXPECT_TRUE(AppServerNetwork::EncodePacket(*info, *request, packet));
    sent.push_back({request->packet_sequence,
                    request->attempt_sequence,
                    {packet.bytes().begin(), packet.bytes().end()}});
    replies.push_back(AVScopePtr<nsvyra::av::MultiVideoCsCmdCallback>::Retain(reply));
    return true;
  }
  struct Sent {
    uint16_t packet_sequence;
    uint32_t attempt_sequence;
    std::vector<uint8_t> packet;
  };
  AVScopePtr<AVRoomMultiInfoImpl> info;
  AVScopePtr<AppServerNetwork> numbering =
      MakeRef<AppServerNetwork>(nullptr);  // the product's numbering
  std::vector<Sent> sent;
  std::vector<AVScopePtr<nsvyra::av::MultiVideoCsCmdCallback>> replies;
};

class Answers final : public EnterRoomCallback {
 public:
  void OnSuccess(uint32_t result, const std::string& text, const std::vector<uint8_t>&,
                 const std::vector<RoomServerInfo>& servers) override {
    log.push_back("success " + std::to_string(result) + " " + text + " " +
                  std::to_string(servers.size()));
  }
  void OnError(uint32_t code, const std::string& text) override {
    log.push_back("error " + std::to_string(code) + " " + text);
  }
  std::vector<std::string> log;
};

class EnterRoomJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    info_ = MakeRef<AVRoomMultiInfoImpl>();
    info_->SetRoomInfo(1400, "42", "", "room-a", 0);
    network_ = MakeRef<RecordingNetwork>();
    network_->info = info_;
    answers_ = MakeRef<Answers>();
  }
  void TearDown() override {
    main_.Run([&] { logic_.reset(); });
  }
  void Start() {
    main_.Run([&] {
      logic_ = MakeRef<nsvyra::av::AVMultiAppLogicImpl>(main_.room_task(), info_, queue_,
                                                        kEnterResendIntervalMs, network_);
      ASSERT_TRUE(logic_->EnterRoom(answers_.get()));
    });
  }
  void Error(size_t attempt, int32_t code = 7001) {
    main_.Run([&] { network_->replies.at(attempt)->OnError(code, "gateway down"); });
  }
  void Answer(size_t attempt, const std::string& hex) {
    main_.Run([&] {
      CBIBuffer bytes;
      const std::vector<uint8_t> raw = Bytes(hex);
      bytes.Assign(raw.data(), static_cast<uint32_t>(raw.size()));
      network_->replies.at(attempt)->OnSuccess(bytes);
    });
  }
  std::vector<uint32_t> Codes() {
    std::vector<uint32_t> codes;
    uint32_t time = 0, type = 0, code = 0;
    char text[128];
    while (queue_.Poll(&time, &type, &code, text, sizeof text, nullptr, 0) == 0) {
      EXPECT_EQ(type, 1u);
      if (code == 10007) {
        EXPECT_STREQ(text, "Cannot connect VYRA server. result=7001");
      }
      codes.push_back(code);
    }
    return codes;
  }

  room_test::RoomTaskThread main_;
  HostMessageQueue queue_{main_.clock()};
  AVScopePtr<AVRoomMultiInfoImpl> info_;
  AVScopePtr<RecordingNetwork> network_;
  AVScopePtr<Answers> answers_;
  AVScopePtr<nsvyra::av::AVMultiAppLogicImpl> logic_;
};

TEST_F(EnterRoomJobTest, RequestBytes) {
  info_->SetRoomKey(Bytes("c0ffee").data(), 3);
  info_->SetServerRoomNumber(0x01020304);
  Start();
  ASSERT_EQ(network_->sent.size(), 1u);
  const uint32_t stamp = static_cast<uint32_t>(main_.clock().NowMs());
  char stamp_hex[9];
  std::snprintf(stamp_hex, sizeof stamp_hex, "%08x", stamp);
  char attempt_hex[9];
  std::snprintf(attempt_hex, sizeof attempt_hex, "%08x", network_->sent[0].attempt_sequence);
  const std::string expected =
      // Packet head: 0, 462, packet sequence 1, 0, command 1, user 42, key, room number.
      "0000"
      "01ce"
      "0001"
      "00000000"
      "0001"
      "000000000000002a"
      "03c0ffee"
      "01020304"
      // Body: kind 6, stamp, ten items in tag order, attempt sequence.
      "0006" +
      std::string(stamp_hex) +
      "000a"
      "0001000101"
      "0004000107"
      "0005000101"
      "000b000400000578"
      "000c000800000000000000ff"
      "000e000100"
      "0015000101"
      "00160004025b0000"
      "00240006726f6f6d2d61"
      "0025000100" +
      attempt_hex;
  EXPECT_EQ(network_->sent[0].packet, Bytes(expected));
}

TEST_F(EnterRoomJobTest, ItemsFollowTheRoomInformation) {
  // No app id: no item 11; a key that is a ready buffer: item 15; a long room id: 127 bytes.
  info_->SetRoomInfo(0, "42", "0a0b", std::string(200, 'r').c_str(), 0);
  Start();
  main_.Run([&] {
    const auto& items = logic_->JobForTest()->RequestForTest().items;
    EXPECT_EQ(items.count(kItemAppId), 0u);
    EXPECT_EQ(items.at(kItemAuthBuffer), Bytes("0a0b"));
    EXPECT_EQ(items.at(kItemRoomId), std::vector<uint8_t>(127, 'r'));
  });
}

TEST_F(EnterRoomJobTest, AttemptsEveryIntervalUntilTheSixtiethErrorEndsTheJob) {
  Start();
  EXPECT_EQ(network_->sent.size(), 1u);  // the first attempt at once
  main_.Advance(4900);
  EXPECT_EQ(network_->sent.size(), 1u);
  main_.Advance(100);
  EXPECT_EQ(network_->sent.size(), 2u);
  Error(0);
  Error(1);
  EXPECT_EQ(Codes(), (std::vector<uint32_t>{10007, 10007}));
  main_.Advance(58 * kEnterResendIntervalMs);
  ASSERT_EQ(network_->sent.size(), 60u);  // the 60th attempt arms no timer
  for (const auto& s : network_->sent) EXPECT_EQ(s.packet_sequence, 1);
  for (size_t i = 1; i < 60; ++i) {
    EXPECT_EQ(network_->sent[i].attempt_sequence, network_->sent[i - 1].attempt_sequence + 1);
  }
  for (size_t i = 2; i < 59; ++i) Error(i);
  EXPECT_EQ(Codes().size(), 57u);
  EXPECT_TRUE(answers_->log.empty());
  Error(59);
  EXPECT_TRUE(Codes().empty());  // the 60th error is no 10007
  EXPECT_EQ(answers_->log, (std::vector<std::string>{"error 1005 gateway down"}));
}

TEST_F(EnterRoomJobTest, AnUnansweredLastAttemptStillEndsTheJob) {
  Start();
  main_.Advance(59 * kEnterResendIntervalMs);
  ASSERT_EQ(network_->sent.size(), 60u);
  main_.Advance(kEnterLastAnswerLimitMs - 100);
  EXPECT_TRUE(answers_->log.empty());
  main_.Advance(100);
  EXPECT_EQ(answers_->log, (std::vector<std::string>{"error 1005 request timeout"}));
  main_.Advance(60000);
  EXPECT_EQ(network_->sent.size(), 60u);
}

TEST_F(EnterRoomJobTest, SuccessStopsTheAttemptsAndLateAnswersAreDropped) {
  Start();
  main_.Advance(kEnterResendIntervalMs);
  ASSERT_EQ(network_->sent.size(), 2u);
  Answer(1, ReplyHead(0, "", 0) + ReplyBody("7f00000104d200", 1));
  EXPECT_EQ(answers_->log, (std::vector<std::string>{"success 0  1"}));
  Answer(0, ReplyHead(0, "", 0) + ReplyBody("7f00000104d200", 1));
  Error(0);
  main_.Advance(3 * kEnterResendIntervalMs);
  EXPECT_EQ(network_->sent.size(), 2u);
  EXPECT_EQ(answers_->log.size(), 1u);
  EXPECT_TRUE(Codes().empty());
}

TEST_F(EnterRoomJobTest, RefusalsAndUndecodableAnswers) {
  Start();
  // Undecodable: an error of its own, and the attempts go on.
  Answer(0, "0000");
  main_.Advance(kEnterResendIntervalMs);
  ASSERT_EQ(network_->sent.size(), 2u);
  // A refusal with its text, or none, ends the job; so does success without servers.
  Answer(1, ReplyHead(33, "", 0) + ReplyBody("", 0));
  EXPECT_EQ(answers_->log, (std::vector<std::string>{"success 33 unknown error 0"}));
  main_.Run([&] {
    uint32_t time = 0, type = 0, code = 0;
    char text[64];
    ASSERT_EQ(queue_.Poll(&time, &type, &code, text, sizeof text, nullptr, 0), 0);
    EXPECT_EQ(code, 10007u);
    EXPECT_STREQ(text, "Cannot connect VYRA server. result=1");
  });
}

TEST_F(EnterRoomJobTest, ANewJobReplacesTheOldOneWithANewPacketSequence) {
  Start();
  // Answered: the logic takes a new enter; the old job's answers are dropped.
  Error(0);
  main_.Run([&] { ASSERT_TRUE(logic_->EnterRoom(answers_.get())); });
  ASSERT_EQ(network_->sent.size(), 2u);
  EXPECT_EQ(network_->sent[1].packet_sequence, 2);
  main_.Advance(kEnterResendIntervalMs);
  EXPECT_EQ(network_->sent.size(), 3u);  // only the new job goes on
  EXPECT_EQ(network_->sent[2].packet_sequence, 2);
  // While a request is in flight, the logic refuses another enter.
  main_.Run([&] { EXPECT_FALSE(logic_->EnterRoom(answers_.get())); });
}

}  // namespace
