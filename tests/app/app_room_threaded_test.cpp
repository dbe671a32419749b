// The room object entering rooms end to end: the application server through the loopback
// gateway (a real HTTPS exchange of the IM channel), then the loopback room server through a
// session, with a media engine of the test's own. Each test reads the host messages in the
// order the host would see them: enter, change of room, the refusals of both servers, a kick,
// a lost connection with its re-entry, the 60 attempts, and ExitRoom then EnterRoom
// recovering after each of them. Run under ASan and TSan, and under Wine.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/account_config.h"
#include "app/app_room.h"
#include "app/host_message_queue.h"
#include "room/room_task.h"
#include "room/support/room_server_client.h"
#include "services/loopback/loopback_services.h"
#include "session/core/session.h"
#include "session/support/fake_media_engine.h"
#include "support/temp_folder.h"
#include "support/wait_for.h"

namespace {
using nsvyra::av::AppAccount;
using nsvyra::av::AppRoom;
using nsvyra::av::AppRoomSettings;
using nsvyra::av::AVControlConfig;
using nsvyra::av::HostMessageQueue;

constexpr const char* kAppId = "1400";
constexpr const char* kOpenId = "123456";
constexpr uint64_t kSelf = 123456;
constexpr uint64_t kOther = 654321;  // another member of the room
// Time between attempts: longer than an answer takes, so that one attempt normally suffices;
// the test of the 60 attempts makes them come quickly.
constexpr uint32_t kRetryMs = 400;
constexpr uint32_t kQuickRetryMs = 30;

struct Message {
  uint32_t type;
  uint32_t code;
  std::string text;
};
using Pair = std::pair<uint32_t, uint32_t>;

class AppRoomThreadedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = loopback::ReadState();
    if (!state_) GTEST_SKIP() << "no loopback services";
    if (auto why = room_test::RoomServerUnavailable()) GTEST_SKIP() << *why;
    loopback::UseLoopbackTransport(*state_);
    Loopback(R"({"op": "reset"})");
    room_control_.Run(R"({"op": "reset"})");
    std::tie(udp_, tcp_) = room_control_.Open("app_room");
    ServeRoomServer(udp_, 0);
    CZUNSDK::GetInstance().SetMediaEngineFactory(
        [] { return AVScopePtr<IMultiMediaEngine>(MakeRef<session_test::FakeMediaEngine>()); });
    account_ = MakeRef<AppAccount>([this](const std::string& app, const std::string& open) {
      return MakeRef<AVControlConfig>(app, open, folder_.path());
    });
    MakeRoom(kRetryMs);
    Drain();  // what earlier tests left
    seen_.clear();
    members_.clear();
  }

  void TearDown() override {
    if (room_) {
      room_->AsyncExitRoom();
      EXPECT_TRUE(WaitFor([&] { return room_->GetRoomState() == 0; }));
      room_.reset();
      Settle();
    }
    CZUNSDK::GetInstance().SetMediaEngineFactory(nullptr);
    if (state_) loopback::StopUsingLoopbackTransport();
  }

  void MakeRoom(uint32_t retry_ms) {
    AppRoomSettings settings;
    settings.queue = &queue_;
    settings.enter_retry_interval_ms = retry_ms;
    settings.config_folder = folder_.path();
    settings.account = account_.get();
    room_ = MakeRef<AppRoom>(settings);
  }

  Json::Value Loopback(const std::string& json) {
    Json::Value command;
    Json::Reader().parse(json, command);
    return loopback::Command(*state_, command);
  }
  // The application server admits the client to one room server.
  void ServeRoomServer(uint16_t port, int tcp) {
    Json::Value c;
    c["op"] = "enter_room";
    c["answer"]["result"] = 0;
    c["answer"]["key"] = "a1b2c3";
    c["answer"]["servers"][0]["port"] = port;
    c["answer"]["servers"][0]["tcp"] = tcp;
    loopback::Command(*state_, c);
  }
  void AppServerAnswers(const Json::Value& answer) {
    Json::Value c;
    c["op"] = "enter_room";
    c["answer"] = answer;
    loopback::Command(*state_, c);
  }

  void Enter(const std::string& room_id, const std::string& key = "",
             const std::string& app_id = kAppId) {
    room_->AsyncEnterRoom(app_id, key, kOpenId, room_id, 0);
  }

  // Takes what the queue holds into seen_; member messages go to members_ (the member list
  // reports this client too, when it enters and leaves).
  void Drain() {
    uint32_t time = 0, type = 0, code = 0;
    char text[512];
    char second[64];
    while (queue_.Poll(&time, &type, &code, text, sizeof text, second, sizeof second) == 0) {
      auto& to = type == 102 || type == 103 ? members_ : seen_;
      to.push_back({type, code, text});
    }
  }
  // Waits until `count` messages have arrived since the last Take, and hands them over.
  std::vector<Message> Take(size_t count,
                            std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    WaitFor(
        [&] {
          Drain();
          return seen_.size() >= count;
        },
        limit);
    std::vector<Message> out = std::move(seen_);
    seen_.clear();
    return out;
  }
  static std::vector<Pair> Pairs(const std::vector<Message>& messages) {
    std::vector<Pair> out;
    for (const Message& m : messages) out.push_back({m.type, m.code});
    return out;
  }
  std::vector<Pair> TakePairs(size_t count) { return Pairs(Take(count)); }
  // The text of each report of `type` (1 quality statistics, 2 node report) that the gateway
  // read, once `count` of them have arrived.
  // A test that reads reports enters with an app id of its own: an earlier test's reports may
  // still be on their way.
  std::vector<std::string> Reports(uint32_t type, const std::string& app_id, size_t count) {
    std::vector<std::string> out;
    WaitFor([&] {
      out.clear();
      for (const Json::Value& r : loopback::Requests(*state_, "api")) {
        if (r["command"].asString() != "QualitySvc.Report") continue;
        if (r["app_id"].asString() != app_id) continue;
        const Json::Value& report = r["report"];
        if (report["report_content"]["report_type"].asUInt() != type) continue;
        EXPECT_EQ(r["identifier"].asString(), kOpenId);
        out.push_back(report["inner"]["text"].asString());
      }
      return out.size() >= count;
    });
    return out;
  }
  static void ExpectHolds(const std::string& text, const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
      EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  // Nothing more arrives for a while.
  bool Quiet(std::chrono::milliseconds span = std::chrono::milliseconds(300)) {
    return !WaitFor(
        [&] {
          Drain();
          return !seen_.empty();
        },
        span);
  }

  // The enter-room requests of this suite's app id. Under Wine every HTTPS client of the
  // program reaches the loopback gateway, also the room objects of other suites that nothing
  // answers natively: one of their requests may still be on its way after the reset.
  Json::Value EnterRequests() {
    Json::Value out(Json::arrayValue);
    for (const Json::Value& r : loopback::Requests(*state_, "api")) {
      if (r.isMember("enter_room") && r["app_id"].asString() == kAppId) out.append(r["enter_room"]);
    }
    return out;
  }
  // The request of the lowest or the highest attempt sequence (requests may arrive out of
  // order).
  static Json::Value Earliest(const Json::Value& requests) { return Extreme(requests, false); }
  static Json::Value Latest(const Json::Value& requests) { return Extreme(requests, true); }
  static Json::Value Extreme(const Json::Value& requests, bool highest) {
    Json::Value found;
    for (const Json::Value& r : requests) {
      if (found.isNull()) {
        found = r;
        continue;
      }
      const uint32_t attempt = r["attempt_sequence"].asUInt();
      const uint32_t best = found["attempt_sequence"].asUInt();
      if (highest ? attempt > best : attempt < best) found = r;
    }
    return found;
  }
  std::vector<Json::Value> RoomRequests(int sub) {
    std::vector<Json::Value> out;
    for (const Json::Value& r : room_control_.Requests()) {
      if (r["sub"].asInt() == sub) out.push_back(r);
    }
    return out;
  }
  // Runs a body on the room object's task thread.
  static void OnTaskThread(std::function<void()> body) {
    RoomTaskClosure::Run(RoomTask(), std::move(body));
  }
  // Waits until the task thread has run what was posted before.
  static void Settle() {
    auto done = std::make_shared<std::atomic<bool>>(false);
    OnTaskThread([done] { done->store(true); });
    EXPECT_TRUE(WaitFor([&] { return done->load(); }));
  }

  static std::string Describe(const std::vector<Message>& messages) {
    std::string out;
    for (const Message& m : messages) {
      out += std::to_string(m.type) + "/" + std::to_string(m.code) + " " + m.text + "\n";
    }
    return out;
  }
  void EnterAndExpectEntered(const std::string& room_id) {
    Enter(room_id);
    const std::vector<Message> got = Take(2);
    EXPECT_EQ(Pairs(got), (std::vector<Pair>{{101, 1}, {101, 2}})) << Describe(got);
    EXPECT_EQ(room_->GetRoomState(), 2u);
  }
  void ExitAndExpectExited() {
    room_->AsyncExitRoom();
    EXPECT_EQ(TakePairs(2), (std::vector<Pair>{{101, 3}, {101, 0}}));
    EXPECT_EQ(room_->GetRoomState(), 0u);
  }

  std::optional<loopback::State> state_;
  room_test::RoomServerControl room_control_;
  uint16_t udp_ = 0, tcp_ = 0;
  testsupport::TempFolder folder_;
  // One queue for the program: the task thread may still push while a test ends.
  static HostMessageQueue& Queue() {
    static HostMessageQueue* const queue = new HostMessageQueue();
    return *queue;
  }
  HostMessageQueue& queue_ = Queue();
  AVScopePtr<AppAccount> account_;
  AVScopePtr<AppRoom> room_;
  std::vector<Message> seen_;
  std::vector<Message> members_;
};

TEST_F(AppRoomThreadedTest, EntersThroughBothServersAndLeaves) {
  for (int tcp : {0, 1}) {
    SCOPED_TRACE(tcp ? "TCP" : "UDP");
    ServeRoomServer(tcp ? tcp_ : udp_, tcp);
    EnterAndExpectEntered("room-a");
    ExitAndExpectExited();
  }
  // What reached the application server, read by the gateway's own reading.
  // (An attempt goes out every interval until the answer has arrived: a job may send several.)
  const Json::Value requests = EnterRequests();
  ASSERT_GE(requests.size(), 2u);
  const Json::Value first = Earliest(requests);
  EXPECT_EQ(first["second_word"].asInt(), 462);
  EXPECT_EQ(first["command"].asInt(), 1);
  EXPECT_EQ(first["user"].asUInt64(), kSelf);
  EXPECT_EQ(first["request_kind"].asInt(), 6);
  Json::Value tags(Json::arrayValue);
  for (int t : {1, 4, 5, 11, 12, 14, 21, 22, 36, 37}) tags.append(t);
  EXPECT_EQ(first["tags"], tags);  // no auth item for an empty key
  EXPECT_EQ(first["items"]["11"].asString(), "00000578");
  EXPECT_EQ(first["items"]["36"].asString(), "726f6f6d2d61");  // "room-a"
  EXPECT_EQ(first["items"]["22"].asString(), "025b0000");
  // The second enter's attempts (the latest) carry the room key of the first answer.
  EXPECT_EQ(Latest(requests)["room_key"].asString(), "a1b2c3");
  std::set<std::string> transports;
  for (const Json::Value& r : RoomRequests(0x109)) transports.insert(r["transport"].asString());
  EXPECT_EQ(transports, (std::set<std::string>{"tcp", "udp"}));
}

TEST_F(AppRoomThreadedTest, AVisitSendsItsNodeReportAndQualityStatistics) {
  Enter("4242", "", "1401");
  EXPECT_EQ(TakePairs(2), (std::vector<Pair>{{101, 1}, {101, 2}}));
  ExitAndExpectExited();
  const std::vector<std::string> nodes = Reports(2, "1401", 1);
  ASSERT_EQ(nodes.size(), 1u);
  ExpectHolds(nodes[0], {
                            "sdk_version_i: 39518208",
                            "os_type: 3",
                            "host_app_id: 1401",
                            "app_id_ext: 1401",
                            "identifier: \"123456\"",
                            "short_id: 123456",
                            "hardware: \"PC\"",
                            "relation_type: 6",
                            "app_room_id: 4242",
                            "apn: \"UNKNOWN\"",
                            "int_svr_ip_cnt: 1",
                            "int_svr_conn_info: \"127.0.0.1," + std::to_string(udp_) + ",0,0;\"",
                            "connect_res: 1",
                            "connect_type: 0",
                        });
  // The visit's steps: the enter path and the exit path.
  ExpectHolds(nodes[0], {"path_id: 10000", "path_id: 40000"});
  const std::vector<std::string> quality = Reports(1, "1401", 1);
  ASSERT_EQ(quality.size(), 1u);
  ExpectHolds(quality[0], {"appIdText: \"1401\"", "openId: \"123456\"", "fixed14: 7", "fixed15: 6",
                           "hostAppId: 1401", "sdkVersion: 39518208", "enterFlag: 1",
                           "endReason: 1", "exitMark: 121"});
}

TEST_F(AppRoomThreadedTest, AFailedEnterSendsBothReportsWithTheFailure) {
  Json::Value answer;
  answer["result"] = 33;
  answer["text"] = "bad sign";
  AppServerAnswers(answer);
  Enter("room-a", "", "1402");
  EXPECT_EQ(TakePairs(3), (std::vector<Pair>{{101, 1}, {1, 10013}, {101, 0}}));
  const std::vector<std::string> nodes = Reports(2, "1402", 1);
  ASSERT_EQ(nodes.size(), 1u);
  // The enter path ends with the host's code.
  ExpectHolds(nodes[0], {"identifier: \"123456\"", "path_id: 10000", ": 10013\n"});
  const std::vector<std::string> quality = Reports(1, "1402", 1);
  ASSERT_EQ(quality.size(), 1u);
  ExpectHolds(quality[0], {"endReason: 2", "enterFlag: 1", "shortId: 123456"});
  EXPECT_EQ(quality[0].find("exitMark: 121"), std::string::npos);
}

TEST(RoomNumberOfRoomId, NumbersAsTheyStandAndAHashOfOtherIds) {
  const std::pair<const char*, uint32_t> cases[] = {
      {"4242", 4242u},
      {"0x10", 16u},
      {"4294967295", 0xFFFFFFFFu},
      // Not a number: rotate right by 13, add the byte as a signed value.
      {"ab", (97u << 19) + 98u},
      {"\xff", 0xFFFFFFFFu},
      {"", 0u},
  };
  for (const auto& [id, number] : cases)
    EXPECT_EQ(nsvyra::av::RoomNumberOfRoomId(id), number) << id;
}

TEST_F(AppRoomThreadedTest, SameRoomTwiceEntersOnceAndAnotherRoomLeavesFirst) {
  Enter("room-a");
  Enter("room-a");
  EXPECT_EQ(TakePairs(2), (std::vector<Pair>{{101, 1}, {101, 2}}));
  EXPECT_TRUE(Quiet());
  Enter("room-b");
  EXPECT_EQ(TakePairs(4), (std::vector<Pair>{{101, 3}, {101, 0}, {101, 1}, {101, 2}}));
  std::set<std::string> rooms;
  for (const Json::Value& r : EnterRequests()) rooms.insert(r["items"]["36"].asString());
  EXPECT_EQ(rooms, (std::set<std::string>{"726f6f6d2d61", "726f6f6d2d62"}));  // room-a, room-b
}

TEST_F(AppRoomThreadedTest, ApplicationServerRefusalsFailTheEnterAndTheNextEnterWorks) {
  struct Case {
    int result;
    int servers;
    uint32_t code;
    std::string text;
  };
  const Case cases[] = {
      {33, 0, 10013,
       "enter VYRA room failed errCode=10013 info=App server response error errCode=33, "
       "info=refused"},
      {88, 0, 10011, ""},
      {89, 0, 10012, ""},
      {90, 0, 10014, ""},
      {7, 0, 10004, ""},
      {0, 0, 10004, "enter VYRA room failed errCode=10004 info=server address list size = 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    Json::Value answer;
    answer["result"] = c.result;
    answer["text"] = "refused";
    answer["servers"] = Json::Value(Json::arrayValue);
    AppServerAnswers(answer);
    Enter("room-a");
    const std::vector<Message> got = Take(3);
    EXPECT_EQ(Pairs(got), (std::vector<Pair>{{101, 1}, {1, c.code}, {101, 0}}));
    if (!c.text.empty() && got.size() > 1) {
      EXPECT_EQ(got[1].text, c.text);
    }
    room_->AsyncExitRoom();
    EXPECT_TRUE(Quiet(std::chrono::milliseconds(100)));  // exiting an exited room says nothing
  }
  ServeRoomServer(udp_, 0);
  EnterAndExpectEntered("room-a");
}

TEST_F(AppRoomThreadedTest, SixtyFailedAttemptsEndTheEnter) {
  // Every attempt is refused by the gateway: 59 messages 10007, then 10004 and exited.
  Json::Value rule;
  rule["command"] = "quenby_main.videoapp";
  rule["status"] = 500;
  rule["count"] = 60;
  loopback::Script(*state_, rule);
  MakeRoom(kQuickRetryMs);
  Enter("room-a");
  const std::vector<Message> got = Take(62, std::chrono::seconds(60));
  ASSERT_EQ(got.size(), 62u);
  EXPECT_EQ(Pairs({got.front()}), (std::vector<Pair>{{101, 1}}));
  for (size_t i = 1; i <= 59; ++i) EXPECT_EQ(Pairs({got[i]}), (std::vector<Pair>{{1, 10007}}));
  EXPECT_EQ(got[1].text, "Cannot connect VYRA server. result=7001");
  EXPECT_EQ(Pairs({got[60], got[61]}), (std::vector<Pair>{{1, 10004}, {101, 0}}));
  const Json::Value requests = EnterRequests();
  ASSERT_EQ(requests.size(), 60u);
  for (const Json::Value& r : requests) {
    EXPECT_EQ(r["packet_sequence"], requests[0]["packet_sequence"]);  // one job, one sequence
  }
  std::set<uint32_t> attempts;
  for (const Json::Value& r : requests) attempts.insert(r["attempt_sequence"].asUInt());
  EXPECT_EQ(attempts.size(), 60u);
  EXPECT_EQ(*attempts.rbegin() - *attempts.begin(), 59u);
  EXPECT_TRUE(Quiet());
  EnterAndExpectEntered("room-a");
}

TEST_F(AppRoomThreadedTest, UndecodableAnswersAreRetriedLikeErrors) {
  Json::Value answer;
  answer["result"] = 0;
  answer["servers"][0]["port"] = udp_;
  answer["cut"] = 1;  // the trailing word is short
  AppServerAnswers(answer);
  Enter("room-a");
  EXPECT_EQ(TakePairs(3), (std::vector<Pair>{{101, 1}, {1, 10007}, {1, 10007}}));
  ServeRoomServer(udp_, 0);
  // A good answer to a later attempt enters.
  EXPECT_TRUE(WaitFor([&] {
    Drain();
    return !seen_.empty() && seen_.back().type == 101;
  }));
  EXPECT_EQ(Pairs({seen_.back()}), (std::vector<Pair>{{101, 2}}));
  seen_.clear();
}

TEST_F(AppRoomThreadedTest, RoomServerRefusalsFailTheEnter) {
  struct Case {
    const char* rule;
    uint32_t code;
    std::string text;
  };
  const Case cases[] = {
      {R"({"sub": 265, "result": -21})", 10015, ""},
      {R"({"sub": 265, "result": 5, "text": "busy"})", 10005,
       "enter VYRA room failed errCode=10005 info=Int server response error errCode=5 info=busy"},
      // A reply without a room number is no entered room.
      {R"({"sub": 265, "room_id": 0})", 10005, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Json::Value rule;
    Json::Reader().parse(c.rule, rule);
    Json::Value command;
    command["op"] = "rule";
    command["server"] = "app_room";
    command["rule"] = rule;
    room_control_.Command(command);
    Enter("room-a");
    const std::vector<Message> got = Take(3);
    EXPECT_EQ(Pairs(got), (std::vector<Pair>{{101, 1}, {1, c.code}, {101, 0}}));
    if (!c.text.empty() && got.size() > 1) {
      EXPECT_EQ(got[1].text, c.text);
    }
  }
  EnterAndExpectEntered("room-a");
}

TEST_F(AppRoomThreadedTest, KickAndRefusalLeaveTheRoomWithTheirReason) {
  EnterAndExpectEntered("room-a");
  Json::Value kick;
  kick["op"] = "kick";
  kick["uin"] = static_cast<Json::UInt64>(kSelf);
  kick["client_type"] = 3;
  room_control_.Command(kick);
  std::vector<Message> got = Take(3);
  EXPECT_EQ(Pairs(got), (std::vector<Pair>{{101, 3}, {1, 10003}, {101, 0}}));

  EnterAndExpectEntered("room-a");
  // The server refuses the next hello.
  room_control_.Run(R"({"op": "rule", "server": "app_room", "rule": {"sub": 277, "result": -8}})");
  got = Take(3);
  EXPECT_EQ(Pairs(got), (std::vector<Pair>{{101, 3}, {1, 10003}, {101, 0}}));
  if (got.size() > 1) {
    EXPECT_EQ(got[1].text,
              "exit VYRA room abnormally errCode=10003 info=Int server response error errCode=-8");
  }
  EnterAndExpectEntered("room-a");
}

TEST_F(AppRoomThreadedTest, LostConnectionReentersWithoutAStateChange) {
  EnterAndExpectEntered("room-a");
  const size_t enters = RoomRequests(0x109).size();
  OnTaskThread([room = room_] { room->RoomLogic_OnConnectBreakup(); });
  const std::vector<Message> got = Take(1);
  EXPECT_EQ(Pairs(got), (std::vector<Pair>{{1, 10006}}));
  if (!got.empty()) {
    EXPECT_EQ(got[0].text, "Lose connection with VYRA server!");
  }
  // The redirect enters the same room server again (it is the list's UDP entry).
  EXPECT_TRUE(WaitFor([&] { return RoomRequests(0x109).size() > enters; }));
  EXPECT_TRUE(Quiet());
  EXPECT_EQ(room_->GetRoomState(), 2u);
  ExitAndExpectExited();
  EnterAndExpectEntered("room-a");
}

// The room server ends the TCP connection. With a UDP server in the list the room is entered
// there again without a state change; with none, nothing could bring the voice back and the
// room is left with the lost connection as its reason.
TEST_F(AppRoomThreadedTest, AnEndedTcpConnectionGivesTheVoiceBackOrAFinalMessage) {
  const std::string disconnect = R"({"op": "disconnect", "server": "app_room"})";
  ServeRoomServer(tcp_, 1);
  EnterAndExpectEntered("room-a");
  room_control_.Run(disconnect);
  std::vector<Message> got = Take(4);
  EXPECT_EQ(Pairs(got), (std::vector<Pair>{{1, 10006}, {101, 3}, {1, 10006}, {101, 0}}))
      << Describe(got);
  const std::string final_text =
      "exit VYRA room abnormally errCode=10006 info=Lose connection with VYRA server!";
  if (got.size() > 2) {
    EXPECT_EQ(got[2].text, final_text);
  }
  EXPECT_EQ(room_->GetRoomState(), 0u);

  Json::Value both;
  both["result"] = 0;
  both["key"] = "a1b2c3";
  both["servers"][0]["port"] = tcp_;
  both["servers"][0]["tcp"] = 1;
  both["servers"][1]["port"] = udp_;
  both["servers"][1]["tcp"] = 0;
  AppServerAnswers(both);
  EnterAndExpectEntered("room-a");
  auto udp_enters = [&] {
    size_t n = 0;
    for (const Json::Value& r : RoomRequests(0x109)) n += r["transport"].asString() == "udp";
    return n;
  };
  const size_t before = udp_enters();
  room_control_.Run(disconnect);
  got = Take(1);
  EXPECT_EQ(Pairs(got), (std::vector<Pair>{{1, 10006}})) << Describe(got);
  EXPECT_TRUE(WaitFor([&] { return udp_enters() > before; }));
  EXPECT_TRUE(Quiet(std::chrono::milliseconds(1500)));
  EXPECT_EQ(room_->GetRoomState(), 2u);
  ExitAndExpectExited();

  // The UDP server does not answer either: once the redirect's three tries have gone
  // unanswered, the room is left.
  EnterAndExpectEntered("room-a");
  room_control_.Run(R"({"op": "silent", "server": "app_room", "on": true})");
  room_control_.Run(disconnect);
  got = Take(4);
  room_control_.Run(R"({"op": "silent", "server": "app_room", "on": false})");
  EXPECT_EQ(Pairs(got), (std::vector<Pair>{{1, 10006}, {101, 3}, {1, 10006}, {101, 0}}))
      << Describe(got);
  if (got.size() > 2) {
    EXPECT_EQ(got[2].text, final_text);
  }
}

TEST_F(AppRoomThreadedTest, MembersWhoJoinAndLeaveAreReported) {
  EnterAndExpectEntered("room-a");
  ASSERT_TRUE(WaitFor([&] {
    Drain();
    return !members_.empty();
  }));
  EXPECT_EQ(Pairs(members_), (std::vector<Pair>{{102, 0}}));
  EXPECT_EQ(members_[0].text, std::to_string(kSelf));
  members_.clear();
  // The server tells of another member joining, then leaving.
  for (int operation : {1, 2}) {
    Json::Value push;
    push["op"] = "push_member_change";
    push["uin"] = static_cast<Json::UInt64>(kSelf);
    push["operation"] = operation;
    push["about"] = static_cast<Json::UInt64>(kOther);
    room_control_.Command(push);
    ASSERT_TRUE(WaitFor([&] {
      Drain();
      return !members_.empty();
    }));
  }
  ASSERT_TRUE(WaitFor([&] {
    Drain();
    return members_.size() >= 2;
  }));
  EXPECT_EQ(Pairs(members_), (std::vector<Pair>{{102, 0}, {103, 0}}));
  EXPECT_EQ(members_[0].text, std::to_string(kOther));
  EXPECT_EQ(members_[1].text, std::to_string(kOther));
}

TEST_F(AppRoomThreadedTest, TeamIdSetWhileEnteringIsSentOnceEntered) {
  // The application server answers late, so that the room is still entering.
  Json::Value rule;
  rule["command"] = "quenby_main.videoapp";
  rule["delay_ms"] = 300;
  loopback::Script(*state_, rule);
  Enter("room-a");
  room_->AsyncSetRangeAudioTeamID(7);
  EXPECT_EQ(TakePairs(2), (std::vector<Pair>{{101, 1}, {101, 2}}));
  EXPECT_TRUE(WaitFor([&] {
    for (const Json::Value& r : RoomRequests(0x387)) {
      if (r["body"]["audio_mod_team"]["team_id"].asString() == "7") return true;
    }
    return false;
  }));
}

TEST_F(AppRoomThreadedTest, RouteRequestedBeforeEnteringIsSentOnceEntered) {
  room_->AsyncSetServerAudioRoute(3, {"111", "222"}, 1, {});
  EnterAndExpectEntered("room-a");
  // The route goes out with this client's user number, and its answer is message 109.
  const std::vector<Message> got = Take(1);
  EXPECT_EQ(Pairs(got), (std::vector<Pair>{{109, 0}}));
  const std::vector<Json::Value> routes = RoomRequests(0x187);
  ASSERT_EQ(routes.size(), 1u);
  EXPECT_EQ(routes[0]["uin"].asUInt64(), kSelf);
  int32_t send_type = 0, send_count = 10, recv_type = 0, recv_count = 10;
  char send[10 * 21] = {};
  char recv[10 * 21] = {};
  room_->GetServerAudioRoute(&send_type, send, &send_count, &recv_type, recv, &recv_count);
  EXPECT_EQ(send_type, 3);
  ASSERT_EQ(send_count, 2);
  EXPECT_STREQ(send, "111");
  EXPECT_STREQ(send + 21, "222");
  EXPECT_EQ(recv_type, 1);
  EXPECT_EQ(recv_count, 0);
  // Leaving forgets the confirmed route.
  ExitAndExpectExited();
  send_count = 10;
  room_->GetServerAudioRoute(&send_type, send, &send_count, &recv_type, recv, &recv_count);
  EXPECT_EQ(send_type, 2);
  EXPECT_EQ(send_count, 0);
}

TEST_F(AppRoomThreadedTest, TheRoleFollowsTheStreamProfileAndTheSendSwitch) {
  EnterAndExpectEntered("room-a");
  const auto tips_hold = [&](const std::string& part) {
    return WaitFor([&] { return room_->GetQualityTips().find(part) != std::string::npos; });
  };
  const size_t abilities = RoomRequests(0x1B9).size();
  room_->AsyncSetAudioStreamProfile(2);
  room_->EnableSend(true);
  EXPECT_TRUE(tips_hold("RoomType=2,RoleType=2,RoleName=Werewolf\n"));
  room_->EnableSend(false);
  EXPECT_TRUE(tips_hold("RoomType=2,RoleType=3,RoleName=Rhost\n"));
  // The changes tell the room server of the new ability.
  EXPECT_TRUE(WaitFor([&] { return RoomRequests(0x1B9).size() > abilities; }));
  const std::string tips = room_->GetQualityTips();
  for (const char* line :
       {"Stream:[SendEnable=0,RecvEnable=0]\n",
        "RoomState[2],hostAppID[1400],openID[123456],RoomID[room-a]\n", "\nNetSend[", "\nNetRecv[",
        "\nNetwork[clientIP=", "\ndevice:[", "\nqos:[", "\nencodec:["}) {
    EXPECT_NE(tips.find(line), std::string::npos) << line << " in " << tips;
  }
}

TEST_F(AppRoomThreadedTest, WhileEnteringTheTipsAreTwoLines) {
  Json::Value rule;
  rule["command"] = "quenby_main.videoapp";
  rule["delay_ms"] = 300;
  loopback::Script(*state_, rule);
  Enter("room-a");
  EXPECT_TRUE(WaitFor([&] { return room_->GetRoomState() == 1; }));
  EXPECT_EQ(room_->GetQualityTips(),
            "Stream:[SendEnable=0,RecvEnable=0]\n"
            "RoomState[1],hostAppID[1400],openID[123456],RoomID[room-a]\n");
  EXPECT_EQ(TakePairs(2), (std::vector<Pair>{{101, 1}, {101, 2}}));
}

// The engine's decoders become the tips' last lines, each with its member's retransmission
// figures; a member without a stream entry shows zeros even after one that has figures.
TEST_F(AppRoomThreadedTest, TheTipsListTheDecodersOfTheRoom) {
  auto engines = std::make_shared<std::vector<AVScopePtr<session_test::FakeMediaEngine>>>();
  CZUNSDK::GetInstance().SetMediaEngineFactory([engines] {
    auto engine = MakeRef<session_test::FakeMediaEngine>();
    engines->push_back(engine);  // on the task thread
    return AVScopePtr<IMultiMediaEngine>(engine);
  });
  EnterAndExpectEntered("room-a");
  const auto refresh = [&](uint32_t decoders) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    OnTaskThread([engines, room = room_, decoders, done] {
      ASSERT_FALSE(engines->empty());
      AudioStatInfo& stat = engines->back()->stat;
      stat = AudioStatInfo{};
      stat.decoder_count = decoders;
      stat.decoder_codec = {4129, 4129};
      stat.decoder_rate = {16000, 48000};
      stat.decoder_channels = {1, 2};
      stat.decoder_user_low = {11, 22};
      stat.decoder_user_high = {1, 0};
      // Member (1 << 32) + 11 has figures, twice: the last entry counts. Member 11 has none.
      AudioStatInfo::StreamEntry other{};
      other[0] = 11;  // no high half: another member
      other[23] = 99;
      AudioStatInfo::StreamEntry stale{};
      stale[0] = 11;
      stale[1] = 1;
      stale[23] = 77;
      AudioStatInfo::StreamEntry entry = stale;
      for (uint32_t i = 0; i < 8; ++i) entry[23 + i] = i + 1;
      entry[41] = 9;
      entry[42] = 10;
      stat.streams = {other, stale, entry};
      uint32_t time = 0;
      uint16_t process = 0, system = 0;
      room->QueryCpuUsage(&time, &process, &system);
      done->store(true);
    });
    EXPECT_TRUE(WaitFor([&] { return done->load(); }));
  };
  refresh(2);
  const std::string tips = room_->GetQualityTips();
  const std::string decoders =
      "decodec:\n"
      "ID:[4294967307]Codec=4129,SR=16000,CH=1, arq:[LossB=1,LossA=2,BitB=3,BitA=4,MaxCnt=5,"
      "AvgCnt=6,MaxCost=7,AvgCost=8,ReqCnt=9,RcvCnt=10]\n"
      "ID:[22]Codec=4129,SR=48000,CH=2, arq:[LossB=0,LossA=0,BitB=0,BitA=0,MaxCnt=0,AvgCnt=0,"
      "MaxCost=0,AvgCost=0,ReqCnt=0,RcvCnt=0]\n";
  ASSERT_GE(tips.size(), decoders.size());
  EXPECT_EQ(tips.substr(tips.size() - decoders.size()), decoders) << tips;
  // More decoders than the engine has slots for: none listed.
  refresh(7);
  EXPECT_EQ(room_->GetQualityTips().find("decodec:"), std::string::npos);
}

// The answers to a server audio route, as the room logic hands them over.
TEST_F(AppRoomThreadedTest, RouteAnswersBecomeMessages) {
  AudioRouteRecord route;
  route.uint32_send_all_flag = 0;
  route.uint32_send_flag = 1;
  route.uint32_opr_all = 0;
  route.cover_flag = 2;
  for (uint64_t m = 1; m <= 12; ++m) route.recv_list.push_back({1000 + m, 0});
  const struct {
    int32_t result;
    bool reply;
    int32_t code;
    uint32_t message_code;
    const char* text;
  } cases[] = {
      {0, true, 0, 0, ""},
      {-1, false, 0, 10001, "Server's response is empty"},
      {-2, false, 0, 1005, "Audio Route request timeout,the Server audio route state is unknown"},
      {0, true, 5, 10001, "Server's response error code is 5"},
      {0, false, 0, 0x10000, ""},
  };
  for (const auto& c : cases) {
    OnTaskThread([room = room_, c, route] {
      room->RouteRequest_OnCallback(c.result, &route, c.reply, c.code);
    });
    const std::vector<Message> got = Take(1);
    ASSERT_EQ(Pairs(got), (std::vector<Pair>{{109, c.message_code}}));
    EXPECT_EQ(got[0].text, c.text);
  }
  // The first answer confirmed the route: at most 10 of the 12 receivers are handed out.
  int32_t send_type = 0, send_count = 20, recv_type = 0, recv_count = 20;
  char send[20 * 21];
  char recv[20 * 21];
  room_->GetServerAudioRoute(&send_type, send, &send_count, &recv_type, recv, &recv_count);
  EXPECT_EQ(recv_type, 4);
  EXPECT_EQ(recv_count, 10);
  EXPECT_STREQ(recv + 9 * 21, "1010");
  EXPECT_EQ(send_type, 3);
  EXPECT_EQ(send_count, 0);
}

}  // namespace
