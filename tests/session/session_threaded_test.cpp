// A session in the loopback room server: it enters, carries voice both ways between its media
// engine and a second member of the room, on the plain road and over reliable UDP, drops the
// audio of a blacklisted member, hands the server's audio parameters to its engine, and closes
// cleanly while voice is flowing (under ASan and TSan); and, with the real engine on scripted
// devices, speaks and listens through the server on both roads, gets back what reliable UDP
// lost, and sends what the server's pushed bit rate and FEC ask for; and two processes, each
// with a session of its own, hear each other through the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/dsp/speech_like.h"
#include "audio/engine/engine_fixture.h"
#include "net/support/raw_socket.h"
#include "room/commands/enter_cmd.h"
#include "room/connection/network_impl.h"
#include "room/support/room_server_client.h"
#include "room/support/room_task_thread.h"
#include "room/wire/sdk_env.h"
#include "services/reports/quality_statistics.h"
#include "session/core/session.h"
#include "session/media/multi_media_engine.h"
#include "session/support/child_process.h"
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
  void RoomLogic_OnConnectBreakup() override { ++breakups; }
  std::atomic<uint32_t> state{0};
  std::atomic<uint32_t> breakups{0};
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
  explicit SessionRoom(const std::string& server,
                       RoomTaskThread::Time time = RoomTaskThread::Time::kManual)
      : main(time) {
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

  // `at_close` runs on the task just before the close, with nothing of the room in between.
  void Leave(const std::function<void()>& at_close = {}) {
    main.Run([&] {
      if (at_close) at_close();
      session->Close(1, nullptr);
    });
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
  // Closing hands the room's own figures to the quality report of the visit.
  AVScopePtr<nsvyra::av::ZUNQualityStatistics> stats;
  ASSERT_TRUE(nsvyra::av::ZUNQualityStatistics::GetInstance(&stats));
  constexpr std::array<uint32_t, 3> kUnset = {0xDEAD, 0xDEAD, 0xDEAD};
  stats->Record()->audioBasicSum = kUnset;
  room.Leave();
  EXPECT_NE(stats->Record()->audioBasicSum, kUnset);
}

// The room server falls silent over UDP: 30 s after its last frame the session hears of a
// lost connection, and again every 15 s while it stays silent; the room stays entered.
TEST(SessionThreadedTest, ASilentServerIsALostConnectionAfterThirtySeconds) {
  if (auto why = room_test::RoomServerUnavailable()) GTEST_SKIP() << *why;
  SessionRoom room("session_silent");
  room.EnterA(0);
  // The first hello is answered: the server's last frame comes in the first 2 s.
  room.main.Advance(2000);
  auto silent = [&](bool on) {
    Json::Value c;
    c["op"] = "silent";
    c["server"] = "session_silent";
    c["on"] = on;
    return room.control.Command(c)["ok"].asBool();
  };
  ASSERT_TRUE(silent(true));
  room.main.Advance(28000);
  EXPECT_EQ(room.sink->breakups, 0u);
  EXPECT_TRUE(room.main.RunUntil([&] {
    room.main.Advance(500);
    return room.sink->breakups == 1;
  }));
  room.main.Advance(13000);
  EXPECT_EQ(room.sink->breakups, 1u);
  EXPECT_TRUE(room.main.RunUntil([&] {
    room.main.Advance(500);
    return room.sink->breakups == 2;
  }));
  EXPECT_EQ(room.sink->state, kRoomStateInRoom);
  ASSERT_TRUE(silent(false));  // the quit is answered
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

// --- The road with the real engine ---

// A microphone that plays a talker while `talking` is set, and silence otherwise.
std::unique_ptr<ScriptedCaptureDevice> SwitchedTalker(std::shared_ptr<std::atomic<bool>> talking) {
  auto mic = std::make_unique<ScriptedCaptureDevice>(48000, 1, true);
  auto talk = std::make_shared<std::vector<int16_t>>(dsp_test::SpeechLike(48000, 30.0, 12000.0));
  mic->SetFill([talk, talking](int16_t* samples, uint32_t count, uint64_t frame) {
    for (uint32_t i = 0; i < count; ++i) {
      samples[i] = *talking ? (*talk)[(frame * count + i) % talk->size()] : 0;
    }
  });
  return mic;
}

void PutBig(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
uint64_t GetBig(const std::vector<uint8_t>& in, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | in[at + static_cast<size_t>(i)];
  return v;
}

// The stream data (stream header and voice packet) of a downlink frame, read with the frame
// layout the room server writes: a stream frame, or a reliable-UDP media frame.
std::optional<std::vector<uint8_t>> StreamDataOf(const std::vector<uint8_t>& frame, bool udt) {
  constexpr size_t kStreamHead = 3 + 26;  // start, length, then the stream head
  constexpr size_t kUdtHead = 3 + 39;     // start, length, then the reliable-UDP head
  size_t at = kStreamHead;
  if (udt) {
    if (frame.size() < kUdtHead) return std::nullopt;
    at = kUdtHead + GetBig(frame, kUdtHead - 2, 2);  // and its extension
  }
  if (frame.size() < at + kStreamHeaderBytes + 1) return std::nullopt;
  return std::vector<uint8_t>(frame.begin() + static_cast<long>(at), frame.end() - 1);
}

// Member B as a client of its own: an engine of its own on scripted devices, whose uplink
// packets go to the room server as stream frames (written here, with B's uin, so that the
// process-wide uin of A's session is never touched), and whose downlink is every voice frame
// the server relays to B.
class EngineMember final : public CNetworkSink {
 public:
  explicit EngineMember(SessionRoom& room) : room_(room) {}
  // On reliable UDP: B's voice goes up as reliable-UDP media frames, and A's comes down as such.
  void UseReliableUdp() { udt_ = true; }
  ~EngineMember() { Stop(); }

  void Start() {
    ASSERT_NE(engine.mox, nullptr);
    engine.mox->SetUserID(static_cast<uint32_t>(kB), static_cast<uint32_t>(kB >> 32));
    ASSERT_EQ(engine.mox->StartEngine(), 0);
    engine.mox->SetNetworkSink(this);
    engine.mox->EnableSpeaker(true);
    engine.mox->EnableMic(true);
    engine.mox->SetAudioFormat(48000, 1);
    reader_ = std::thread([this] { Read(); });
  }
  void Stop() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (engine.mox) {
      engine.mox->SetNetworkSink(nullptr);
      engine.mox->StopEngine();
    }
  }
  uint32_t SendNetPacket(const uint8_t* bytes, uint32_t length, uint64_t,
                         uint32_t timeMs) override {
    if (!uplink) return 0;
    std::vector<uint8_t> fields;
    const uint32_t sequence = ++up_sequence_;
    PutBig(fields, sequence, 4);
    if (udt_) {
      const uint64_t tick = room_.main.clock().NowMs() & 0xFFFFFFFFu;
      PutBig(fields, kUdtMediaUp, 2);
      PutBig(fields, kB, 8);
      PutBig(fields, room_.room_id, 4);
      PutBig(fields, room_.b.Room().context, 4);
      PutBig(fields, tick & 0xFFFF, 2);
      PutBig(fields, tick, 8);
      PutBig(fields, kStreamTypeAudio, 1);  // the stream's own counter: its sequence
      PutBig(fields, sequence, 4);
      PutBig(fields, 0, 2);  // no extension
    } else {
      PutBig(fields, 0x17, 2);
      PutBig(fields, kB, 8);
      PutBig(fields, room_.room_id, 4);
      PutBig(fields, room_.b.Room().context, 4);
      PutBig(fields, timeMs, 4);
    }
    const uint8_t header[kStreamHeaderBytes] = {static_cast<uint8_t>(timeMs),
                                                static_cast<uint8_t>(timeMs >> 8),
                                                static_cast<uint8_t>(timeMs >> 16),
                                                static_cast<uint8_t>(timeMs >> 24),
                                                1,
                                                1};
    fields.insert(fields.end(), header, header + kStreamHeaderBytes);
    fields.insert(fields.end(), bytes, bytes + length);
    std::vector<uint8_t> frame = {0x02};
    PutBig(frame, fields.size() + 4, 2);
    frame.insert(frame.end(), fields.begin(), fields.end());
    frame.push_back(0x03);
    CBIBuffer buffer;
    buffer.Assign(frame.data(), static_cast<uint32_t>(frame.size()));
    room_.b.Send(buffer);
    ++sent;
    return 0;
  }
  // Frames B's engine played from the given one on.
  std::vector<double> HeardSince(size_t bytes) {
    const std::vector<uint8_t> all = speaker->Written();
    return engine_test::FrameEnergy(
        {all.begin() + static_cast<long>(std::min(bytes, all.size())), all.end()}, 2);
  }
  size_t HeardBytes() { return speaker->Written().size(); }

  std::shared_ptr<std::atomic<bool>> talking = std::make_shared<std::atomic<bool>>(false);
  engine_test::TestEngine engine = [this] {
    engine_test::QueueDevices(SwitchedTalker(talking), nullptr);
    return engine_test::TestEngine();
  }();
  ScriptedRenderDevice* speaker = static_cast<ScriptedRenderDevice*>(engine.topo().render());
  std::atomic<uint32_t> sent{0};
  std::atomic<bool> uplink{true};  // off: B's engine runs on, but nothing reaches the server

 private:
  void Read() {
    while (!stop_) {
      std::optional<std::vector<uint8_t>> frame =
          room_.b.Receive(udt_ ? kUdtMediaDown : 0x18, std::chrono::milliseconds(20));
      if (!frame) continue;
      std::optional<std::vector<uint8_t>> data = StreamDataOf(*frame, udt_);
      if (!data) continue;
      const uint32_t capture = static_cast<uint32_t>((*data)[0]) | (*data)[1] << 8 |
                               (*data)[2] << 16 | static_cast<uint32_t>((*data)[3]) << 24;
      engine.mox->ReceiveNetPacketFromUser(
          data->data() + kStreamHeaderBytes,
          static_cast<uint32_t>(data->size() - kStreamHeaderBytes), static_cast<uint32_t>(kA),
          static_cast<uint32_t>(kA >> 32), 0, capture, static_cast<uint32_t>(GetBig(*frame, 3, 4)));
    }
  }

  static constexpr uint16_t kUdtMediaUp = 0x1A1;
  static constexpr uint16_t kUdtMediaDown = 0x1A4;

  SessionRoom& room_;
  std::atomic<bool> udt_{false};
  std::atomic<bool> stop_{false};
  std::thread reader_;
  uint32_t up_sequence_ = 0;
};

// Syllables and pauses heard in the frames, as the engine tests count them.
engine_test::Syllables Heard(const std::vector<double>& energy) {
  return engine_test::CountSyllables(energy);
}
double LoudestDb(const std::vector<double>& energy) {
  double loudest = 0;
  for (double e : energy) loudest = std::max(loudest, 10 * std::log10(e + 1.0));
  return loudest;
}

// Lets the talkers talk for a while of real time. The rooms of the real engines run on the
// system clock: their timers and the reliable transport's play-out keep pace with the engines
// by themselves, also while the test reads what was heard or the machine is busy.
void TalkFor(std::chrono::milliseconds span) { std::this_thread::sleep_for(span); }

// Lets the talkers talk for at least `span`, then on until `heard` holds of what was heard or
// `deadline` has passed since the start: a busy machine starves the engines' threads and plays
// less in a span, but what is said is still heard, later.
template <class Done>
void TalkUntil(std::chrono::milliseconds span, std::chrono::milliseconds deadline, Done heard) {
  const auto start = std::chrono::steady_clock::now();
  TalkFor(span);
  while (!heard() && std::chrono::steady_clock::now() - start < deadline) {
    TalkFor(std::chrono::milliseconds(250));
  }
}

class RealEngineRoom {
 public:
  explicit RealEngineRoom(const std::string& name)
      : room(name, RoomTaskThread::Time::kReal), b(room) {
    engine_test::DeviceQueue::Install();
    a_speaker = engine_test::QueueRecordingSpeaker(SwitchedTalker(a_talking));
    room.factory = [this] {
      return AVScopePtr<IMultiMediaEngine>::Adopt(
          new CMultiMediaEngine(wrapper, room.main.clock()));
    };
  }
  ~RealEngineRoom() {
    audio.reset();
    if (room.session) room.Leave();
    b.Stop();
  }
  void Enter(bool udt = false) {
    ASSERT_TRUE(room.EnterB());
    room.EnterA(0);
    if (udt) {
      tagUDTParamRecord on;
      on.dwFlag = 1;
      room.main.Run([&] { room.session->SetParam(&on); });
      AVScopePtr<CZUNRoomLogic> logic;
      room.main.Run([&] { room.session->GetRoomLogic(&logic); });
      ASSERT_TRUE(WaitFor([&] { return logic->IsUDTRunning(); }));
      b.UseReliableUdp();
    }
    room.main.Run([&] {
      ASSERT_TRUE(room.session->GetAudioLogic(&audio));
      // What the device object does when the host switches capture on with its default
      // profile: the engine's scene that opens the microphone.
      wrapper.SetScene(5);
      audio->EnableSend(true);
      audio->EnableRecv(true);
    });
    b.Start();
  }
  std::vector<double> HeardAtA(size_t from) {
    const std::vector<uint8_t> all = a_speaker->Written();
    return engine_test::FrameEnergy(
        {all.begin() + static_cast<long>(std::min(from, all.size())), all.end()}, 2);
  }
  void Talk(std::chrono::milliseconds span) { TalkFor(span); }

  SessionRoom room;
  CKELDInstanceWrapper wrapper{room.main.room_task(), EngineEntryPoints{}};
  std::shared_ptr<std::atomic<bool>> a_talking = std::make_shared<std::atomic<bool>>(false);
  ScriptedRenderDevice* a_speaker = nullptr;
  EngineMember b;
  AVScopePtr<CZUNAudioLogic> audio;
};

// Not a threaded suite: its two engines share the process's engine statistics, which an engine
// writes from its capture thread as the one engine of its process.
TEST(SessionEngineRoadTest, RealEngineSpeechCrossesTheRoom) {
  if (auto why = room_test::RoomServerUnavailable()) GTEST_SKIP() << *why;
  for (const bool udt : {false, true}) {
    SCOPED_TRACE(udt ? "reliable UDP" : "plain");
    RealEngineRoom r(udt ? "session_engine_udt" : "session_engine");
    r.Enter(udt);
    if (HasFatalFailure()) return;

    // A talks: B hears A's syllables, A's own speaker stays silent.
    *r.a_talking = true;
    const size_t b_mark = r.b.HeardBytes();
    const size_t a_mark = r.a_speaker->Written().size();
    TalkUntil(std::chrono::milliseconds(3000), std::chrono::seconds(12), [&] {
      const engine_test::Syllables heard = Heard(r.b.HeardSince(b_mark));
      return heard.frames >= 75 && heard.syllables >= 3 && heard.gapDb > 30.0;
    });
    *r.a_talking = false;
    const engine_test::Syllables at_b = Heard(r.b.HeardSince(b_mark));
    EXPECT_GE(at_b.frames, 75u) << "less than 1.5 s audible at B";
    EXPECT_GE(at_b.syllables, 3);
    EXPECT_GT(at_b.gapDb, 30.0);
    EXPECT_LT(LoudestDb(r.HeardAtA(a_mark)), 30.0) << "A hears itself";

    // B talks: A hears B, and A's statistics name B's stream and A's encoder. Reliable UDP
    // holds each sender's packets for its play-out delay (a second by default) and builds that
    // hold by playing a new stream slower, which A's jitter buffer partly conceals: on that road
    // A listens once B's stream has run long enough to reach the hold.
    *r.b.talking = true;
    if (udt) r.Talk(std::chrono::milliseconds(2500));
    size_t mark = r.a_speaker->Written().size();
    TalkUntil(std::chrono::milliseconds(3500), std::chrono::seconds(12),
              [&] { return Heard(r.HeardAtA(mark)).syllables >= 3; });
    const engine_test::Syllables at_a = Heard(r.HeardAtA(mark));
    EXPECT_GE(at_a.syllables, 3);
    AudioStatInfo stat;
    r.room.main.Run([&] { r.audio->GetAudioStat(&stat, true); });
    EXPECT_GT(stat.received, 0u);
    EXPECT_GT(stat.recv_bit_rate, 0u);
    EXPECT_NE(stat.engine_info[12], 0u) << "encoder codec";
    EXPECT_GT(stat.engine_info[10], 0u) << "encoder rate";
    // The engine statistics are the process's, shared here by both engines: a decoder of this
    // room's members is listed with its format.
    ASSERT_GE(stat.decoder_count, 1u);
    const uint64_t decoded =
        static_cast<uint64_t>(stat.decoder_user_high[0]) << 32 | stat.decoder_user_low[0];
    EXPECT_TRUE(decoded == kA || decoded == kB) << decoded;
    EXPECT_NE(stat.decoder_codec[0], 0u);
    EXPECT_GT(stat.decoder_rate[0], 0u);

    // The voice-quality estimate of what A hears (the engine publishes its speech-break figures
    // every 4 s): B's stream has its entry with B's scores, the read its weighted scores, and
    // the call its histograms. Without loss the plain score is the model's 43; a loaded
    // machine may cost a few late packets, never most of them.
    AudioStatInfo scored;
    for (int i = 0; i < 12 && !scored.score_valid; ++i) {
      r.Talk(std::chrono::milliseconds(500));
      r.room.main.Run([&] { r.audio->GetAudioStat(&scored, true); });
    }
    ASSERT_EQ(scored.score_valid, 1);
    EXPECT_LE(scored.score2, 43u);
    EXPECT_GE(scored.score2, 30u);
    EXPECT_GT(scored.score1, 0u);
    const auto b_entry = std::find_if(scored.streams.begin(), scored.streams.end(), [](auto& e) {
      return (static_cast<uint64_t>(e[1]) << 32 | e[0]) == kB;
    });
    ASSERT_NE(b_entry, scored.streams.end()) << scored.streams.size() << " streams";
    // B is the one stream A hears: its scores are the read's.
    EXPECT_EQ((*b_entry)[8], scored.score1) << "B's codec score";
    EXPECT_EQ((*b_entry)[9], scored.score2) << "B's plain score";
    uint64_t plain = 0, codec = 0, flags = 0;
    r.room.main.Run([&] { r.audio->GetQualityHistograms(&plain, &codec, &flags); });
    // Every read of the call counts: the test's and the hello's (every 2 s), each of the
    // publication it saw. Their mean lies in the span that any one read may have.
    EXPECT_GE(plain & 0xFF, 30u) << "the call's mean plain score";
    EXPECT_LE(plain & 0xFF, 43u) << "the call's mean plain score";
    EXPECT_GT(codec & 0xFF, 0u) << "the call's mean codec score";
    EXPECT_LE(codec & 0xFF, 45u) << "the call's mean codec score";
    uint32_t shares = 0;
    for (int bin = 1; bin <= 6; ++bin) shares += static_cast<uint32_t>(plain >> (8 * bin) & 0xFF);
    EXPECT_GE(shares, 199u) << "the bins' shares of the reads, in half per cent";
    EXPECT_LE(shares, 200u);
    if (udt) {
      // Leaving writes the call's quality into the visit's report: the mean plain and codec
      // scores in the high and low byte of the seventh word.
      AVScopePtr<nsvyra::av::ZUNQualityStatistics> stats;
      ASSERT_TRUE(nsvyra::av::ZUNQualityStatistics::GetInstance(&stats));
      stats->Record()->audioQualityRate = {};
      *r.b.talking = false;
      uint64_t plain_at_close = 0, codec_at_close = 0, flags_at_close = 0;
      r.room.Leave([&] {
        r.audio->GetQualityHistograms(&plain_at_close, &codec_at_close, &flags_at_close);
        r.audio.reset();
      });
      const uint32_t quality = stats->Record()->audioQualityRate[6];
      EXPECT_EQ(quality >> 8, plain_at_close & 0xFF);
      EXPECT_EQ(quality & 0xFF, codec_at_close & 0xFF);
      continue;
    }

    if (!udt) {
      // B on A's blacklist, then A's receive switch off: A hears nothing of B.
      r.room.main.Run([&] { r.audio->AddBlackList(kB); });
      r.Talk(std::chrono::milliseconds(600));  // what was queued before plays out
      mark = r.a_speaker->Written().size();
      r.Talk(std::chrono::milliseconds(1500));
      EXPECT_LT(LoudestDb(r.HeardAtA(mark)), 30.0) << "blacklisted B heard";
      r.room.main.Run([&] {
        r.audio->RemoveBlackList(kB);
        r.audio->EnableRecv(false);
      });
      r.Talk(std::chrono::milliseconds(600));
      mark = r.a_speaker->Written().size();
      r.Talk(std::chrono::milliseconds(1500));
      EXPECT_LT(LoudestDb(r.HeardAtA(mark)), 30.0) << "B heard with receiving off";
      r.room.main.Run([&] { r.audio->EnableRecv(true); });
      r.Talk(std::chrono::milliseconds(600));
      mark = r.a_speaker->Written().size();
      TalkUntil(std::chrono::milliseconds(2000), std::chrono::seconds(8),
                [&] { return Heard(r.HeardAtA(mark)).syllables >= 2; });
      EXPECT_GE(Heard(r.HeardAtA(mark)).syllables, 2) << "B not heard again";
    }
    *r.b.talking = false;
  }
}

TEST(SessionEngineRoadTest, ReliableUdpResendsWhatTheServerLoses) {
  if (auto why = room_test::RoomServerUnavailable()) GTEST_SKIP() << *why;
  RealEngineRoom r("session_engine_loss");
  r.Enter(true);
  if (HasFatalFailure()) return;
  Json::Value rule;
  rule["op"] = "rule";
  rule["server"] = "session_engine_loss";
  rule["rule"]["out"] = 0x1A4;
  rule["rule"]["loss"] = 0.1;
  rule["rule"]["seed"] = 7;
  ASSERT_TRUE(r.room.control.Command(rule)["ok"].asBool());

  *r.b.talking = true;
  r.Talk(std::chrono::milliseconds(500));
  const Json::ArrayIndex log_mark = r.room.control.Requests().size();
  const size_t mark = r.a_speaker->Written().size();
  r.Talk(std::chrono::milliseconds(3000));
  // B falls silent on the wire; what A still misses is asked for and resent meanwhile.
  r.b.uplink = false;
  r.Talk(std::chrono::milliseconds(1500));
  *r.b.talking = false;

  // The server's log: what it lost on the way to A, A's resend requests, and A's hello
  // reports of what its engine was given (packets expected and received, summed).
  const Json::Value log = r.room.control.Requests();
  int lost = 0, requests = 0;
  uint32_t expected = 0, received = 0;
  for (Json::ArrayIndex i = log_mark; i < log.size(); ++i) {
    const Json::Value& e = log[i];
    if (e["uin"].asUInt64() != kA) continue;
    lost += e.isMember("lost");
    requests += !e.isMember("lost") && e["sub"].asInt() == 0x1A5;
    if (!e["body"].isObject() || !e["body"]["lost_data_upload"].isObject()) continue;
    const Json::Value& report = e["body"]["lost_data_upload"]["audio"];
    expected += report["expected_packets"].asUInt();
    received += report["received_packets"].asUInt();
  }
  EXPECT_GE(lost, 3) << "frames to A the server lost";
  EXPECT_GE(requests, 1) << "resend requests from A";
  ASSERT_GT(expected, 40u);
  // What the server lost came back, but for what the transport gave up as too late: fewer
  // are missing than were lost (without resending, every lost frame would be missing).
  EXPECT_LT(expected - std::min(received, expected), static_cast<uint32_t>(lost))
      << received << " of " << expected << ", " << lost << " lost";
  EXPECT_GE(Heard(r.HeardAtA(mark)).syllables, 4);
}

// A's uplink as the server saw it since a point of its log: stream frames and their mean size.
struct UplinkSeen {
  int frames = 0;
  double mean_bytes = 0;
};
UplinkSeen SeenSince(RealEngineRoom& r, Json::ArrayIndex from, Json::ArrayIndex* end) {
  const Json::Value log = r.room.control.Requests();
  UplinkSeen seen;
  double bytes = 0;
  for (Json::ArrayIndex i = from; i < log.size(); ++i) {
    const Json::Value& e = log[i];
    if (e["uin"].asUInt64() != kA) continue;
    if (e["sub"].asInt() == 0x17) {
      ++seen.frames;
      bytes += e["bytes"].asDouble();
    }
  }
  if (seen.frames) seen.mean_bytes = bytes / seen.frames;
  *end = log.size();
  return seen;
}

TEST(SessionEngineRoadTest, PushedParametersChangeWhatTheServerSees) {
  if (auto why = room_test::RoomServerUnavailable()) GTEST_SKIP() << *why;
  RealEngineRoom r("session_engine_push");
  r.Enter();
  if (HasFatalFailure()) return;
  auto push = [&](uint32_t bitrate, bool rs, bool arq = false) {
    Json::Value c;
    c["op"] = "push_params";
    c["uin"] = Json::UInt64(kA);
    Json::Value& a = c["audio"];
    a["format_a"] = 48000;
    a["codec"] = 0x1021;
    a["format_b"] = 1;
    a["packet_span"] = 20;
    a["bitrate"] = bitrate;
    a["aec"] = true;
    a["rs"] = rs;
    a["rs_n"] = rs ? 2 : 0;
    a["rs_m"] = rs ? 1 : 0;
    a["arq"] = arq;
    a["arq_mode"] = 1;
    // The retransmission thresholds at their usual values.
    a["arq_variance"] = 35000;
    a["arq_average"] = 200;
    a["arq_factor"] = 5;
    a["arq_delay"] = 2000;
    a["arq_request_count"] = 20;
    a["arq_hold_factor"] = 15;
    a["arq_gap"] = 2;
    a["arq_jitter_delay"] = 20000;
    ASSERT_TRUE(r.room.control.Command(c)["ok"].asBool());
    r.Talk(std::chrono::milliseconds(700));  // applied, and the encoder follows
  };
  Json::ArrayIndex at = 0;
  *r.a_talking = true;

  push(12000, false);
  SeenSince(r, 0, &at);
  r.Talk(std::chrono::milliseconds(1500));
  const UplinkSeen low = SeenSince(r, at, &at);
  push(48000, false);
  SeenSince(r, at, &at);
  r.Talk(std::chrono::milliseconds(1500));
  const UplinkSeen high = SeenSince(r, at, &at);
  EXPECT_GT(high.mean_bytes, low.mean_bytes * 1.8) << low.mean_bytes << " then " << high.mean_bytes;

  push(48000, true);
  SeenSince(r, at, &at);
  r.Talk(std::chrono::milliseconds(1500));
  const UplinkSeen fec = SeenSince(r, at, &at);
  // The parity rides in the voice packets (merged): as many frames, each larger.
  EXPECT_GT(fec.mean_bytes, high.mean_bytes * 1.3) << high.mean_bytes << " then " << fec.mean_bytes;
  EXPECT_GT(fec.frames, high.frames * 3 / 4);
  *r.a_talking = false;

  // A stops sending and listens to B, whose stream loses a tenth on its way to A: with the
  // retransmission switch on, A's requests go up beside what little it still sends.
  r.room.main.Run([&] { r.audio->EnableSend(false); });
  *r.b.talking = true;
  Json::Value rule;
  rule["op"] = "rule";
  rule["server"] = "session_engine_push";
  rule["rule"]["out"] = 0x18;
  rule["rule"]["loss"] = 0.1;
  ASSERT_TRUE(r.room.control.Command(rule)["ok"].asBool());
  push(48000, false, false);
  SeenSince(r, at, &at);
  r.Talk(std::chrono::milliseconds(1500));
  const UplinkSeen off = SeenSince(r, at, &at);
  push(48000, false, true);
  SeenSince(r, at, &at);
  r.Talk(std::chrono::milliseconds(1500));
  const UplinkSeen on = SeenSince(r, at, &at);
  // (The engine keeps sending a little for a while after its microphone is off.)
  EXPECT_GT(on.frames, 2 * off.frames + 20) << off.frames << " then " << on.frames;
  *r.b.talking = false;
}
// --- Two processes, each a session of its own ---

// What one process of the two leaves for the other and for the test: files in a shared folder.
bool FileExists(const std::string& path) { return std::ifstream(path).good(); }
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path + ".part") << text;
  std::rename((path + ".part").c_str(), path.c_str());
}
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// One member of the room in a process of its own: a session with the real engine on scripted
// devices, entering through the loopback room server like the product.
class ProcessMember {
 public:
  ProcessMember(uint64_t uin, uint16_t port, bool udt) : uin_(uin), port_(port), udt_(udt) {
    engine_test::DeviceQueue::Install();
    speaker = engine_test::QueueRecordingSpeaker(SwitchedTalker(talking));
  }
  ~ProcessMember() {
    audio.reset();
    if (!session) return;
    main.Run([&] { session->Close(1, nullptr); });
    WaitFor([&] { return !main.Get([&] { return session->HasProxy(); }); });
    main.Run([&] { session.reset(); });
    main.RunUntil([] { return NetworkImpl::LiveCount() == 0; });
  }

  void Enter() {
    ZUNAPI_SetSDKEnv(1400, uin_, 3, 4);
    MediaEngineFactory make = [this] {
      return AVScopePtr<IMultiMediaEngine>::Adopt(new CMultiMediaEngine(wrapper, main.clock()));
    };
    ASSERT_TRUE(CZUNSDK::GetInstance().CreateSession(sink.get(), &session, main.room_task(), make));
    const std::vector<RoomServerEntry> servers = {{net_test::LoopbackAddress(), port_, 0, 0}};
    main.Run([&] {
      session->CreateMediaEngine();
      session->SetRoomType(1);
      ASSERT_TRUE(session->Request(905, servers, ability.get(), key, entered.get(), 1, 0, 0));
    });
    ASSERT_TRUE(WaitFor([&] { return entered->result == kCsCmdResultOk; }));
    ASSERT_TRUE(WaitFor([&] { return sink->state == kRoomStateInRoom; }));
    if (udt_) {
      tagUDTParamRecord on;
      on.dwFlag = 1;
      main.Run([&] { session->SetParam(&on); });
      AVScopePtr<CZUNRoomLogic> logic;
      main.Run([&] { session->GetRoomLogic(&logic); });
      ASSERT_TRUE(WaitFor([&] { return logic->IsUDTRunning(); }));
    }
    main.Run([&] {
      ASSERT_TRUE(session->GetAudioLogic(&audio));
      wrapper.SetScene(5);  // as the device object sets it: the scene that opens the microphone
      audio->EnableSend(true);
      audio->EnableRecv(true);
    });
  }
  // What this member's speaker played while `span` of real time passed.
  std::vector<double> Listen(std::chrono::milliseconds span) {
    const size_t mark = speaker->Written().size();
    TalkFor(span);
    const std::vector<uint8_t> all = speaker->Written();
    return engine_test::FrameEnergy({all.begin() + static_cast<long>(mark), all.end()}, 2);
  }

  RoomTaskThread main{RoomTaskThread::Time::kReal};
  CKELDInstanceWrapper wrapper{main.room_task(), EngineEntryPoints{}};
  std::shared_ptr<std::atomic<bool>> talking = std::make_shared<std::atomic<bool>>(false);
  ScriptedRenderDevice* speaker = nullptr;
  AVScopePtr<Sink> sink = MakeRef<Sink>();
  AVScopePtr<Entered> entered = MakeRef<Entered>();
  AVScopePtr<tagZUNAbilityOption> ability = MakeRef<tagZUNAbilityOption>();
  const std::vector<uint8_t> key = {'s', 'e', 's'};
  AVScopePtr<CZUNSession> session;
  AVScopePtr<CZUNAudioLogic> audio;

 private:
  const uint64_t uin_;
  const uint16_t port_;
  const bool udt_;
};

constexpr auto kSettle = std::chrono::milliseconds(600);

// The second process's part; skipped unless the two-process test started this program.
// A talks until B is done; B listens, then with A on its blacklist, then with its receive
// switch off, then once more with both undone, and writes what it heard.
TEST(SessionProcessMember, Member) {
  const std::string role = Env("VZ_SESSION_ROLE");
  if (role.empty()) GTEST_SKIP() << "a member of the two-process test, started by it";
  const std::string dir = Env("VZ_SESSION_DIR");
  const bool talker = role == "A";
  ProcessMember m(talker ? kA : kB, static_cast<uint16_t>(std::stoi(Env("VZ_SESSION_PORT"))),
                  Env("VZ_SESSION_UDT") == "1");
  m.Enter();
  if (HasFatalFailure()) return;
  if (talker) {
    WriteFile(dir + "/A.entered", "1");
    *m.talking = true;
    double loudest = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (!FileExists(dir + "/B.done") && std::chrono::steady_clock::now() < deadline) {
      loudest = std::max(loudest, LoudestDb(m.Listen(std::chrono::milliseconds(250))));
    }
    *m.talking = false;
    WriteFile(dir + "/A.result", std::to_string(loudest) + "\n");
    return;
  }
  WriteFile(dir + "/B.ready", "1");
  ASSERT_TRUE(WaitFor([&] { return FileExists(dir + "/A.entered"); }, std::chrono::seconds(30)));
  m.Listen(kSettle);
  const engine_test::Syllables heard = Heard(m.Listen(std::chrono::milliseconds(3000)));
  m.main.Run([&] { m.audio->AddBlackList(kA); });
  m.Listen(kSettle);
  const double blacklisted = LoudestDb(m.Listen(std::chrono::milliseconds(1500)));
  m.main.Run([&] {
    m.audio->RemoveBlackList(kA);
    m.audio->EnableRecv(false);
  });
  m.Listen(kSettle);
  const double receive_off = LoudestDb(m.Listen(std::chrono::milliseconds(1500)));
  m.main.Run([&] { m.audio->EnableRecv(true); });
  m.Listen(kSettle);
  const engine_test::Syllables again = Heard(m.Listen(std::chrono::milliseconds(2000)));
  std::ostringstream out;
  out << heard.syllables << " " << heard.frames << " " << heard.gapDb << " " << blacklisted << " "
      << receive_off << " " << again.syllables << "\n";
  WriteFile(dir + "/B.result", out.str());
  WriteFile(dir + "/B.done", "1");
}

TEST(SessionTwoProcessTest, SpeechCrossesBetweenTwoProcesses) {
  if (auto why = room_test::RoomServerUnavailable()) GTEST_SKIP() << *why;
  for (const bool udt : {false, true}) {
    SCOPED_TRACE(udt ? "reliable UDP" : "plain");
    room_test::RoomServerControl control;
    const std::string name = udt ? "session_processes_udt" : "session_processes";
    const uint16_t port = control.Open(name).first;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("vz_" + name + "_" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto env = [&](const char* role) {
      return std::vector<std::string>{std::string("VZ_SESSION_ROLE=") + role,
                                      "VZ_SESSION_DIR=" + dir.string(),
                                      "VZ_SESSION_PORT=" + std::to_string(port),
                                      std::string("VZ_SESSION_UDT=") + (udt ? "1" : "0")};
    };
    session_test::ChildProcess b, a;
    if (!b.Start("SessionProcessMember.Member", env("B"))) {
      GTEST_SKIP() << "no second process can be started here";
    }
    ASSERT_TRUE(
        WaitFor([&] { return FileExists((dir / "B.ready").string()); }, std::chrono::seconds(30)));
    ASSERT_TRUE(a.Start("SessionProcessMember.Member", env("A")));
    EXPECT_EQ(b.Wait(std::chrono::seconds(90)), 0);
    EXPECT_EQ(a.Wait(std::chrono::seconds(30)), 0);

    std::ifstream b_result(dir / "B.result");
    int syllables = 0, frames = 0, again = 0;
    double gap_db = 0, blacklisted_db = 99, receive_off_db = 99;
    ASSERT_TRUE(b_result >> syllables >> frames >> gap_db >> blacklisted_db >> receive_off_db >>
                again);
    double a_self_db = 99;
    std::ifstream a_result(dir / "A.result");
    ASSERT_TRUE(a_result >> a_self_db);
    // B hears A's syllables; A, talking all the while, hears nothing of itself.
    EXPECT_GE(syllables, 3);
    EXPECT_GE(frames, 75) << "less than 1.5 s audible at B";
    EXPECT_GT(gap_db, 30.0);
    EXPECT_LT(a_self_db, 30.0) << "A hears itself";
    // A on B's blacklist, then B's receive switch off: silence; both undone: A heard again.
    EXPECT_LT(blacklisted_db, 30.0) << "blacklisted A heard";
    EXPECT_LT(receive_off_db, 30.0) << "A heard with receiving off";
    EXPECT_GE(again, 2) << "A not heard again";
    // Windows removes no file that is still open.
    b_result.close();
    a_result.close();
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
