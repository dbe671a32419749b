// Voice over the reliable-UDP transport through the loopback room server: switched on by the
// local parameters, the client's media leave as UDT frames that the server acknowledges and
// relays to another member, and the first UDT media from the server starts the receiver,
// which hands the packet to the room.
#include <gtest/gtest.h>

#include <array>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/support/raw_socket.h"
#include "room/commands/enter_cmd.h"
#include "room/connection/network_impl.h"
#include "room/logic/room_logic.h"
#include "room/support/room_callbacks.h"
#include "room/support/room_server_client.h"
#include "room/support/room_task_thread.h"
#include "room/wire/sdk_env.h"
#include "support/wait_for.h"

namespace {
using room_test::EnterResult;
using room_test::PlainOwner;
using room_test::RoomTaskThread;

constexpr uint64_t kA = 0x7700000000000001ull;
constexpr uint64_t kB = 0x7700000000000002ull;

class Session final : public IZUNRoomSink {
 public:
  void OnRecvIpRedirectScPush(CZUNRoomLogic*, const std::string& text, uint32_t value,
                              uint32_t) override {
    std::lock_guard<std::mutex> hold(mutex_);
    redirect_text = text;
    redirect_value = value;
  }
  std::string redirect_text;
  uint32_t redirect_value = 0;
  void OnRecvStream(CZUNRoomLogic*, tagStreamPacket& packet, uint32_t) override {
    std::lock_guard<std::mutex> hold(mutex_);
    senders.push_back(packet.uin);
    payloads.emplace_back(packet.data.bytes().begin(), packet.data.bytes().end());
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(mutex_);
    return senders.size();
  }
  // Raised by each hello reply.
  void OnKalmanParam(CZUNRoomLogic*, uint32_t, uint16_t) override { ++hello_replies; }
  std::atomic<int> hello_replies{0};
  std::mutex mutex_;
  std::vector<uint64_t> senders;
  std::vector<std::vector<uint8_t>> payloads;
};

bool EndsWith(const std::vector<uint8_t>& frame, const std::vector<uint8_t>& tail) {
  // A UDT frame ends with its body and the end byte.
  return frame.size() > tail.size() &&
         std::equal(tail.begin(), tail.end(), frame.end() - 1 - static_cast<long>(tail.size()));
}

// Version 2 frames carry 64-bit user numbers and sub types; version 1 frames 32-bit ones.
void VoiceBothWays(bool v2) {
  // The 32-bit mode carries only user numbers that fit it.
  const uint64_t a_uin = v2 ? kA : 0x11;
  const uint64_t b_uin = v2 ? kB : 0x12;
  room_test::RoomServerControl control;
  const auto [udp_port, tcp_port] = control.Open(v2 ? "udt" : "udt1");
  RoomTaskThread main;
  const std::vector<uint8_t> key = {'u', 'd', 't'};

  // Member B speaks to the server with the test side's sockets.
  room_test::RoomMember b(b_uin, key, main.clock());
  ASSERT_TRUE(b.ConnectUdp(udp_port));
  {
    auto send = MakeRef<Cs0x109_0x10A::tagDataSend>();
    send->ability = MakeRef<tagZUNAbilityOption>();
    Cs0x109_0x10A::CCmdCodec codec;
    CBIBuffer frame;
    ASSERT_TRUE(b.Coder().EncodePBCsRequest(1, send.get(), &codec, frame));
    ASSERT_TRUE(b.Send(frame));
    ASSERT_TRUE(b.Receive(0x10A, std::chrono::seconds(10)));
  }

  // Member A is the room logic.
  ZUNAPI_SetSDKEnv(1400, a_uin, 3, 4);
  auto session = MakeRef<Session>();
  auto owner = MakeRef<PlainOwner>();
  auto entered = MakeRef<EnterResult>();
  auto ability = MakeRef<tagZUNAbilityOption>();
  AVScopePtr<CZUNRoomLogic> logic;
  const std::vector<RoomServerEntry> servers = {{net_test::LoopbackAddress(), udp_port, 0, 0}};
  main.Run([&] {
    logic = MakeRef<CZUNRoomLogic>(main.room_task(), a_uin);
    ASSERT_TRUE(logic->Create(903, servers, key, owner.get(), session.get()));
    logic->SetRoomState(kRoomStateEntering);
    ASSERT_TRUE(logic->Request(ability.get(), entered.get(), 3, 0));
  });
  ASSERT_TRUE(WaitFor([&] { return entered->result == kCsCmdResultOk; }));
  tagUDTParamRecord on;
  on.dwFlag = 1;
  main.Run([&] {
    logic->SetUDTVersion(v2 ? 2 : 0);
    logic->SetUDTParam(&on);
  });
  ASSERT_TRUE(WaitFor([&] { return logic->IsUDTRunning(); }));

  // Uplink: a UDT media frame 0x1A1 that the sender puts out on its own timer, relayed to B
  // as 0x1A4.
  const std::vector<uint8_t> header = {9, 8, 7, 6, 1, 1};
  const std::vector<uint8_t> payload = {0x51, 0x52, 0x53, 0x54};
  ASSERT_TRUE(main.Get([&] { return logic->SendAudio(header, payload, 0, 1); }));
  std::optional<std::vector<uint8_t>> relayed;
  for (int step = 0; step < 100 && !relayed; ++step) {
    main.Advance(100);
    relayed = b.Receive(v2 ? 0x1A4 : 0xA4, std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(relayed);
  EXPECT_TRUE(EndsWith(*relayed, {9, 8, 7, 6, 1, 1, 0x51, 0x52, 0x53, 0x54}));

  // Downlink: B's media reach A through A's new receiver.
  CBIBuffer frame;
  const std::vector<uint8_t> voice = {0, 0, 0, 1, 1, 1, 0x61, 0x62};
  if (v2) {
    ASSERT_TRUE(b.Coder().EncodeUDTData_V2(0x1A1, 77, voice, {}, frame, 1, 1001));
  } else {
    ASSERT_TRUE(b.Coder().EncodeUDTData(0xA1, 77, voice, frame));
  }
  ZUNAPI_SetSDKEnv(1400, a_uin, 3, 4);
  ASSERT_TRUE(b.Send(frame));
  ASSERT_TRUE(WaitFor([&] {
    main.Advance(20, 20);
    return session->Count() >= 1;
  }));
  EXPECT_EQ(session->senders.front(), b_uin);
  EXPECT_EQ(session->payloads.front(), voice);
  EXPECT_TRUE(main.Get([&] { return logic->network()->IsUDTRecvStarted(); }));

  // The receiver's channel figures, and the hello that reads them with the sender's.
  ASSERT_TRUE(WaitFor([&] {
    uint32_t summary[5] = {};
    logic->network()->GetUDTRecvInfo(summary);
    return summary[0] == 1;
  }));
  std::array<UinRecvStat, 4> channels{};
  ASSERT_EQ(logic->network()->GetUDTRecvChnInfo(channels.data(), 4), 1u);
  EXPECT_EQ(channels[0].uin, b_uin);
  EXPECT_EQ(channels[0].sub_type, v2 ? 1u : 0u);
  EXPECT_EQ(logic->network()->GetUDTRecvChnInfo(nullptr, 4), 0u);
  main.Run([&] { logic->StartHello(); });
  main.Advance(2000);
  ASSERT_TRUE(WaitFor([&] {
    for (const Json::Value& request : control.Requests()) {
      if (request["sub"].asUInt() == 0x115) return true;
    }
    return false;
  }));
  RoomQualitySummary summary;
  ASSERT_TRUE(main.Get([&] { return logic->GetQualitySummary(&summary); }));
  EXPECT_EQ(summary.udt_send_running, 1);
  EXPECT_EQ(summary.udt_recv_running, 1);
  EXPECT_EQ(summary.udt_on, 1);

  main.Run([&] {
    logic->Clear();
    logic.reset();
  });
  EXPECT_TRUE(main.RunUntil([] { return NetworkImpl::LiveCount() == 0; }));
}

// A room logic of `uin` that has entered room `room_id` on `server`; none when it could not.
AVScopePtr<CZUNRoomLogic> EnterRoom(RoomTaskThread& main, uint64_t uin, uint32_t room_id,
                                    const RoomServerEntry& server, Session* session,
                                    IZUNRoomOwner* owner) {
  ZUNAPI_SetSDKEnv(1400, uin, 3, 4);
  auto entered = MakeRef<EnterResult>();
  auto ability = MakeRef<tagZUNAbilityOption>();
  AVScopePtr<CZUNRoomLogic> logic;
  const std::vector<RoomServerEntry> servers = {server};
  const std::vector<uint8_t> key = {'k'};
  bool requested = false;
  main.Run([&] {
    logic = MakeRef<CZUNRoomLogic>(main.room_task(), uin);
    if (!logic->Create(room_id, servers, key, owner, session)) return;
    logic->SetRoomState(kRoomStateEntering);
    requested = logic->Request(ability.get(), entered.get(), 3, 0);
  });
  if (!requested || !WaitFor([&] { return entered->result == kCsCmdResultOk; })) {
    main.Run([&] {
      if (logic) logic->Clear();
      logic.reset();
    });
  }
  return logic;
}

TEST(RoomUdtTest, VoiceTravelsOverReliableUdpBothWays) {
  if (auto why = room_test::RoomServerUnavailable()) GTEST_SKIP() << *why;
  VoiceBothWays(true);
}

TEST(RoomUdtTest, VoiceTravelsInThe32BitMode) {
  if (auto why = room_test::RoomServerUnavailable()) GTEST_SKIP() << *why;
  VoiceBothWays(false);
}

TEST(RoomUdtTest, QosPushSwitchesReliableUdpOnAndOff) {
  if (auto why = room_test::RoomServerUnavailable()) GTEST_SKIP() << *why;
  room_test::RoomServerControl control;
  const auto [udp_port, tcp_port] = control.Open("qos");
  RoomTaskThread main;
  constexpr uint64_t kUin = 0x7700000000000003ull;
  auto session = MakeRef<Session>();
  auto owner = MakeRef<PlainOwner>();
  AVScopePtr<CZUNRoomLogic> logic = EnterRoom(
      main, kUin, 904, {net_test::LoopbackAddress(), tcp_port, 1, 0}, session.get(), owner.get());
  ASSERT_TRUE(logic);
  EXPECT_FALSE(logic->IsUDTRunning());

  auto push = [&](uint32_t enable) {
    Json::Value command;
    command["op"] = "push_params";
    command["uin"] = Json::UInt64(kUin);
    command["udt"]["enable"] = enable;
    command["udt"]["sendq"] = 2000;
    command["udt"]["recvq"] = 900;
    command["udt"]["mode"] = 2;
    return control.Command(command)["ok"].asBool();
  };
  ASSERT_TRUE(push(1));
  EXPECT_TRUE(WaitFor([&] { return logic->IsUDTRunning(); }));
  // The room record shows the queues and the mode of the push.
  AVRoomEnterInfo info;
  ASSERT_TRUE(main.Get([&] { return logic->GetRoomEnterInfo(&info); }));
  EXPECT_EQ(info.send_queue, 2000);
  EXPECT_EQ(info.recv_queue, 900);
  EXPECT_EQ(info.send_mode, 2);
  EXPECT_EQ(info.recv_mode, 2);
  ASSERT_TRUE(push(0));
  EXPECT_TRUE(WaitFor([&] { return !logic->IsUDTRunning(); }));
  // An IP-redirect push reaches the session with its text and value.
  Json::Value redirect;
  redirect["op"] = "redirect";
  redirect["uin"] = Json::UInt64(kUin);
  redirect["text"] = "127.0.0.1:9";
  redirect["value"] = 7;
  ASSERT_TRUE(control.Command(redirect)["ok"].asBool());
  EXPECT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> hold(session->mutex_);
    return session->redirect_value == 7 && session->redirect_text == "127.0.0.1:9";
  }));
  // Each push was answered with 0x11C.
  int replies = 0;
  EXPECT_TRUE(WaitFor([&] {
    for (const Json::Value& request : control.Requests()) {
      if (request["server"].asString() == "qos" && request["sub"].asUInt() == 0x11C) ++replies;
    }
    return replies >= 2;
  }));

  main.Run([&] {
    logic->Clear();
    logic.reset();
  });
  EXPECT_TRUE(main.RunUntil([] { return NetworkImpl::LiveCount() == 0; }));
}

// How many uplink UDT media frames the server has had from the room so far.
int MediaFramesReceived(room_test::RoomServerControl& control, const std::string& server) {
  int frames = 0;
  for (const Json::Value& request : control.Requests()) {
    if (request["server"].asString() == server && request["sub"].asUInt() == 0x1A1) ++frames;
  }
  return frames;
}

TEST(RoomUdtThreadedTest, LostHelloRepliesStopNeitherTheVoiceNorTheRoom) {
  if (auto why = room_test::RoomServerUnavailable()) GTEST_SKIP() << *why;
  room_test::RoomServerControl control;
  const auto [udp_port, tcp_port] = control.Open("hello_loss");
  RoomTaskThread main;
  auto session = MakeRef<Session>();
  auto owner = MakeRef<PlainOwner>();
  AVScopePtr<CZUNRoomLogic> logic =
      EnterRoom(main, 0x7700000000000004ull, 905, {net_test::LoopbackAddress(), udp_port, 0, 0},
                session.get(), owner.get());
  ASSERT_TRUE(logic);
  tagUDTParamRecord on;
  on.dwFlag = 1;
  main.Run([&] { logic->SetUDTParam(&on); });
  ASSERT_TRUE(WaitFor([&] { return logic->IsUDTRunning(); }));
  // Every hello reply is lost until the rule is dropped.
  auto rules = [&](const char* op) {
    Json::Value command;
    command["op"] = op;
    command["server"] = "hello_loss";
    if (std::string(op) == "rule") {
      command["rule"]["sub"] = 0x115;
      command["rule"]["ignore"] = true;
      command["rule"]["count"] = 1000000;
    }
    return control.Command(command)["ok"].asBool();
  };
  ASSERT_TRUE(rules("clear_rules"));
  ASSERT_TRUE(rules("rule"));
  // Half a second after the channel's own once-a-second pass, so that a hello that runs out of
  // time is found by a pass of the sender's.
  main.Advance(500);
  main.Run([&] { logic->StartHello(); });

  // Another thread reads the quality summary all the while, as the quality tips do.
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> summaries{0};
  std::thread reader([&] {
    while (!stop) {
      RoomQualitySummary summary;
      logic->GetQualitySummary(&summary);
      ++summaries;
    }
  });
  // A voice packet every 20 ms: under congestion control the sender puts each on the channel
  // from its own timer, while the hellos run out of time on the same channel.
  const std::vector<uint8_t> header = {0, 0, 0, 1, 1, 1};
  const std::vector<uint8_t> payload = {0x51, 0x52};
  auto speak = [&](int ms) {
    for (int done = 0; done < ms; done += 20) {
      const uint64_t before = summaries;
      const bool ran = main.Run([&] { logic->SendAudio(header, payload, 0, 1); });
      main.Advance(20, 20);
      if (!ran || !WaitFor([&] { return summaries > before; }, std::chrono::seconds(5))) {
        // Threads that wait for each other for good can be neither joined nor released.
        ADD_FAILURE() << "the room's task thread or the summary's reader is stuck after " << done
                      << " ms of virtual time";
        std::fflush(stdout);
        std::_Exit(1);
      }
    }
  };
  speak(25000);
  EXPECT_EQ(session->hello_replies, 0) << "every hello reply so far was lost";
  const int sent_while_lost = MediaFramesReceived(control, "hello_loss");
  EXPECT_GT(sent_while_lost, 500) << "the voice went on";
  // The replies come back, and so does the round trip; the voice goes on.
  ASSERT_TRUE(rules("clear_rules"));
  for (int step = 0; step < 10 && session->hello_replies == 0; ++step) speak(1000);
  EXPECT_GT(session->hello_replies, 0);
  speak(1000);
  EXPECT_GT(MediaFramesReceived(control, "hello_loss"), sent_while_lost + 25);
  stop = true;
  reader.join();

  main.Run([&] {
    logic->Clear();
    logic.reset();
  });
  EXPECT_TRUE(main.RunUntil([] { return NetworkImpl::LiveCount() == 0; }));
}

}  // namespace
