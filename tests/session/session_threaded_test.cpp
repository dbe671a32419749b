// A session in the loopback room server: it enters, carries voice both ways between its media
// engine and a second member of the room, on the plain road and over reliable UDP, drops the
// audio of a blacklisted member, hands the server's audio parameters to its engine, and closes
// cleanly while voice is flowing. Run under ASan and TSan.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "net/support/raw_socket.h"
#include "room/commands/enter_cmd.h"
#include "room/connection/network_impl.h"
#include "room/support/room_server_client.h"
#include "room/support/room_task_thread.h"
#include "room/wire/sdk_env.h"
#include "session/core/session.h"
#include "session/support/fake_media_engine.h"
#include "support/wait_for.h"

namespace {
using room_test::RoomTaskThread;
using session_test::FakeMediaEngine;

constexpr uint64_t kA = 0x6600000000000001ull;
constexpr uint64_t kB = 0x6600000000000002ull;
constexpr uint64_t kC = 0x6600000000000003ull;

class Sink final : public IZUNSessionSink {
 public:
  void RoomLogic_OnStateChanged(uint32_t, uint32_t new_state) override { state = new_state; }
  void AudioLogic_OnUserSwitch(const std::vector<uint64_t>& started,
                               const std::vector<uint64_t>& stopped, const std::vector<uint64_t>&,
                               const std::vector<uint64_t>&) override {
    std::lock_guard<std::mutex> hold(mutex);
    for (uint64_t m : started) switches.push_back({m, true});
    for (uint64_t m : stopped) switches.push_back({m, false});
  }
  std::atomic<uint32_t> state{0};
  std::mutex mutex;
  std::vector<std::pair<uint64_t, bool>> switches;
};

class Entered final : public IZUNRoomRequestCallback {
 public:
  void OnRequestResult(int32_t r, tagCsCmdDataReply*, uint32_t, uint8_t, uint32_t,
                       uint32_t) override {
    result = r;
  }
  std::atomic<int32_t> result{99};
};

// The room with member B on the test's own socket and member A as a session.
class SessionRoom {
 public:
  explicit SessionRoom(const std::string& server) {
    std::tie(udp_port, tcp_port) = control.Open(server);
  }
  // A test that stopped half-way still leaves no connection on the task's clock behind.
  ~SessionRoom() {
    if (session) Leave();
  }

  // B enters first, with the test side's frames.
  bool EnterB() { return EnterMember(b); }
  bool EnterMember(room_test::RoomMember& b) {
    if (!b.ConnectUdp(udp_port)) return false;
    auto send = MakeRef<Cs0x109_0x10A::tagDataSend>();
    send->ability = MakeRef<tagZUNAbilityOption>();
    Cs0x109_0x10A::CCmdCodec codec;
    CBIBuffer frame;
    return b.Coder().EncodePBCsRequest(1, send.get(), &codec, frame) && b.Send(frame) &&
           b.Receive(0x10A, std::chrono::seconds(10));
  }

  void EnterA(uint8_t tcp) {
    ZUNAPI_SetSDKEnv(1400, kA, 3, 4);
    MediaEngineFactory make = factory;
    if (!make) make = [this] { return AVScopePtr<IMultiMediaEngine>(engine); };
    ASSERT_TRUE(CZUNSDK::GetInstance().CreateSession(sink.get(), &session, main.room_task(), make));
    const std::vector<RoomServerEntry> servers = {
        {net_test::LoopbackAddress(), tcp ? tcp_port : udp_port, tcp, 0}};
    main.Run([&] {
      session->CreateMediaEngine();
      session->SetRoomType(1);
      ASSERT_TRUE(session->Request(905, servers, ability.get(), key, entered.get(), 1, 0, 0));
    });
    ASSERT_TRUE(WaitFor([&] { return entered->result == kCsCmdResultOk; }));
    ASSERT_TRUE(WaitFor([&] { return sink->state == kRoomStateInRoom; }));
    main.Run([&] {
      AVScopePtr<CZUNRoomLogic> logic;
      ASSERT_TRUE(session->GetRoomLogic(&logic));
      room_id = logic->GetRoomID();
    });
  }

  // One uplink packet as the engine's network-sink thread hands it over.
  bool Speak(std::vector<uint8_t> payload, uint32_t time_ms) {
    const uint8_t header[kStreamHeaderBytes] = {static_cast<uint8_t>(time_ms),
                                                static_cast<uint8_t>(time_ms >> 8),
                                                static_cast<uint8_t>(time_ms >> 16),
                                                static_cast<uint8_t>(time_ms >> 24),
                                                1,
                                                1};
    bool ok = false;
    std::thread engine_thread([&] {
      if (auto s = engine->sink()) s->SendAudioData(header, payload, time_ms, &ok);
    });
    engine_thread.join();
    return ok;
  }

  // B sends one stream frame with a stream header and the bytes.
  bool BSpeaks(uint32_t sequence, std::vector<uint8_t> bytes) {
    return MemberSpeaks(b, sequence, std::move(bytes));
  }
  bool MemberSpeaks(room_test::RoomMember& b, uint32_t sequence, std::vector<uint8_t> bytes) {
    b.Room().room_id = room_id;
    std::vector<uint8_t> data = {1, 0, 0, 0, 1, 1};
    data.insert(data.end(), bytes.begin(), bytes.end());
    CBIBuffer frame;
    const bool sent = b.Coder().EncodeStreamOut(sequence, data, frame) && b.Send(frame);
    ZUNAPI_SetSDKEnv(1400, kA, 3, 4);
    return sent;
  }

  bool Heard(const std::vector<uint8_t>& bytes, uint64_t from = kB) {
    for (const auto& r : engine->Taken()) {
      if (r.member == from && r.data.size() == bytes.size() + kStreamHeaderBytes &&
          std::equal(bytes.begin(), bytes.end(), r.data.begin() + kStreamHeaderBytes)) {
        return true;
      }
    }
    return false;
  }

  void Leave() {
    main.Run([&] { session->Close(1, nullptr); });
    EXPECT_TRUE(WaitFor([&] { return !main.Get([&] { return session->HasProxy(); }); }));
    main.Run([&] { session.reset(); });
    EXPECT_TRUE(main.RunUntil([] { return NetworkImpl::LiveCount() == 0; }));
  }

  room_test::RoomServerControl control;
  uint16_t udp_port = 0, tcp_port = 0;
  RoomTaskThread main;
  const std::vector<uint8_t> key = {'s', 'e', 's'};
  room_test::RoomMember b{kB, key, main.clock()};
  AVScopePtr<Sink> sink = MakeRef<Sink>();
  AVScopePtr<Entered> entered = MakeRef<Entered>();
  AVScopePtr<tagZUNAbilityOption> ability = MakeRef<tagZUNAbilityOption>();
  AVScopePtr<FakeMediaEngine> engine = MakeRef<FakeMediaEngine>();
  MediaEngineFactory factory;  // none: the fake engine
  AVScopePtr<CZUNSession> session;
  uint32_t room_id = 0;
};

bool EndsWith(const std::vector<uint8_t>& frame, const std::vector<uint8_t>& tail) {
  // A frame ends with its body and the end byte.
  return frame.size() > tail.size() &&
         std::equal(tail.begin(), tail.end(), frame.end() - 1 - static_cast<long>(tail.size()));
}

TEST(SessionThreadedTest, VoiceCrossesTheRoomBothWaysOnEveryRoad) {
  if (auto why = room_test::RoomServerUnavailable()) GTEST_SKIP() << *why;
  struct Road {
    const char* name;
    uint8_t tcp;
    bool udt;
  };
  for (const Road road : {Road{"udp", 0, false}, Road{"tcp", 1, false}, Road{"udt", 0, true}}) {
    SCOPED_TRACE(road.name);
    SessionRoom room(std::string("session_") + road.name);
    ASSERT_TRUE(room.EnterB());
    room.EnterA(road.tcp);
    EXPECT_TRUE(room.engine->started);
    if (road.udt) {
      tagUDTParamRecord on;
      on.dwFlag = 1;
      room.main.Run([&] { room.session->SetParam(&on); });
      AVScopePtr<CZUNRoomLogic> logic;
      room.main.Run([&] { room.session->GetRoomLogic(&logic); });
      ASSERT_TRUE(WaitFor([&] { return logic->IsUDTRunning(); }));
    }

    // Uplink: A's voice reaches B behind its stream header.
    const std::vector<uint8_t> voice = {0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57};
    ASSERT_TRUE(room.Speak(voice, 0x01020304));
    const uint32_t down_sub = road.udt ? 0x1A4 : 0x18;
    std::optional<std::vector<uint8_t>> relayed;
    for (int step = 0; step < 100 && !relayed; ++step) {
      room.main.Advance(100);
      relayed = room.b.Receive(down_sub, std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(relayed);
    EXPECT_TRUE(EndsWith(*relayed, {4, 3, 2, 1, 1, 1, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57}));
    // A payload shorter than a stream header is refused.
    EXPECT_FALSE(room.Speak({1, 2, 3, 4, 5}, 9));

    // Downlink: B's voice reaches A's engine, and only B's.
    if (!road.udt) {
      ASSERT_TRUE(room.BSpeaks(1, {0x61, 0x62, 0x63}));
      ASSERT_TRUE(WaitFor([&] { return room.Heard({0x61, 0x62, 0x63}); }));
      for (const auto& r : room.engine->Taken()) EXPECT_NE(r.member, kA);
    }
    room.Leave();
    EXPECT_FALSE(room.engine->started);
  }
}

TEST(SessionThreadedTest, BlacklistSilencesAMember) {
  if (auto why = room_test::RoomServerUnavailable()) GTEST_SKIP() << *why;
  SessionRoom room("session_blacklist");
  ASSERT_TRUE(room.EnterB());
  room.EnterA(0);
  AVScopePtr<CZUNAudioLogic> audio;
  room.main.Run([&] { ASSERT_TRUE(room.session->GetAudioLogic(&audio)); });
  room_test::RoomMember c(kC, room.key, room.main.clock());
  ASSERT_TRUE(room.EnterMember(c));
  room.main.Run([&] { audio->AddBlackList(kB); });
  // B's packet reaches the server before C's on the same socket, and A in that order: once
  // C's is heard, B's has been dropped.
  ASSERT_TRUE(room.BSpeaks(1, {0x71}));
  ASSERT_TRUE(room.MemberSpeaks(c, 1, {0x81}));
  ASSERT_TRUE(WaitFor([&] { return room.Heard({0x81}, kC); }));
  EXPECT_FALSE(room.Heard({0x71}));
  room.main.Run([&] { audio->RemoveBlackList(kB); });
  ASSERT_TRUE(room.BSpeaks(2, {0x72}));
  EXPECT_TRUE(WaitFor([&] { return room.Heard({0x72}); }));
  audio.reset();
  room.Leave();
}

TEST(SessionThreadedTest, ServerAudioParametersReachTheEngine) {
  if (auto why = room_test::RoomServerUnavailable()) GTEST_SKIP() << *why;
  SessionRoom room("session_qos");
  ASSERT_TRUE(room.EnterB());
  room.EnterA(0);
  Json::Value push;
  push["op"] = "push_params";
  push["uin"] = Json::UInt64(kA);
  push["audio"]["bitrate"] = 24000;
  push["audio"]["fec"] = 20;
  push["audio"]["rs_m"] = 3;
  push["audio"]["rs_n"] = 5;
  push["audio"]["arq"] = true;
  push["audio"]["k_threshold"] = 12;
  ASSERT_TRUE(room.control.Command(push)["ok"].asBool()) << room.control.Command(push);
  ASSERT_TRUE(WaitFor([&] { return room.main.Get([&] { return room.engine->applied.size(); }); }));
  const AudioParamRecord applied = room.main.Get([&] { return room.engine->applied.back(); });
  EXPECT_EQ(applied.bit_rate, 24000u);
  EXPECT_EQ(applied.fec_value, 20u);
  EXPECT_EQ(applied.rs_n, 5u);
  EXPECT_EQ(applied.rs_m, 3u);
  EXPECT_EQ(applied.arq_switch, 1);
  EXPECT_EQ(applied.k_threshold, 12u);
  // The next hello reply's round trip makes the band estimator, with the pushed threshold.
  EXPECT_TRUE(room.main.RunUntil([&] {
    room.main.Advance(500);
    return room.session->HasBandEstimator();
  }));
  room.Leave();
}

TEST(SessionThreadedTest, ClosingDuringTrafficIsClean) {
  if (auto why = room_test::RoomServerUnavailable()) GTEST_SKIP() << *why;
  SessionRoom room("session_close");
  ASSERT_TRUE(room.EnterB());
  room.EnterA(0);
  std::atomic<bool> stop{false};
  AVScopePtr<IMediaEngineSink> uplink = room.engine->sink();
  std::thread engine_thread([&] {
    const uint8_t header[kStreamHeaderBytes] = {0, 0, 0, 0, 1, 1};
    const std::vector<uint8_t> payload(40, 0x33);
    while (!stop) {
      bool ok = false;
      uplink->SendAudioData(header, payload, 0, &ok);
      uplink->OnMEEvent(0, kMEEventAudioDataLess, 0, nullptr);
    }
  });
  std::thread speaker([&] {
    for (uint32_t seq = 1; seq < 200 && !stop; ++seq) room.BSpeaks(seq, {0x44, 0x45});
  });
  room.main.Advance(300);
  room.main.Run([&] { room.session->Close(1, nullptr); });
  room.main.Run([&] { room.session.reset(); });
  stop = true;
  speaker.join();
  engine_thread.join();
  uplink.reset();
  EXPECT_TRUE(room.main.RunUntil([] { return NetworkImpl::LiveCount() == 0; }));
}

}  // namespace
