// The room logic against scripted room servers on loopback UDP, on a hand-moved clock:
// entering walks the server list, the hello measures the round trip and takes a new key,
// and a silent server is noticed.
#include "room/logic/room_logic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "net/support/raw_socket.h"
#include "room/connection/network_impl.h"
#include "room/support/frame_bytes.h"
#include "room/support/pb_bytes.h"
#include "room/support/plain_log.h"
#include "room/support/room_callbacks.h"
#include "room/support/room_task_thread.h"
#include "room/support/udp_peer.h"
#include "room/wire/sdk_env.h"
#include "support/wait_for.h"

namespace {
using room_test::Pb;
using room_test::PbRequest;
using room_test::PlainOwner;
using room_test::RoomTaskThread;
using room_test::UdpPeer;

// The eight bytes all differ, so an id with swapped or missing bytes would not compare equal.
constexpr uint64_t kSelf = 0x0102030405060708;
constexpr uint32_t kAskedRoom = 77;
// This differs from the asked room so that a test can tell whether the logic holds the id it sent
// or the one the server answered with.
constexpr uint32_t kGivenRoom = 555;

// Writes the room events down.
class RoomRecorder final : public IZUNRoomSink {
 public:
  void OnStateChanged(CZUNRoomLogic*, uint32_t old_state, uint32_t new_state) override {
    Add("state:" + std::to_string(old_state) + ">" + std::to_string(new_state));
  }
  void OnConnectBreakup(CZUNRoomLogic*) override { Add("breakup"); }
  void OnServerKickOut(CZUNRoomLogic*, uint8_t type) override {
    Add("kickout:" + std::to_string(type));
  }
  void OnRecvStream(CZUNRoomLogic*, tagStreamPacket& packet, uint32_t) override {
    std::lock_guard<std::mutex> hold(mutex_);
    // The bytes are copied out, so the record does not depend on the packet once the callback has
    // returned.
    streams.emplace_back(packet.data.bytes().begin(), packet.data.bytes().end());
  }
  void OnMemberPosition(uint64_t uin, int32_t dx, int32_t dy, int32_t dz) override {
    Add("position:" + std::to_string(uin) + "/" + std::to_string(dx) + "," + std::to_string(dy) +
        "," + std::to_string(dz));
  }
  // Hands out a copy made under the lock, so a test can index into it while further packets are
  // being recorded.
  std::vector<std::vector<uint8_t>> Streams() {
    std::lock_guard<std::mutex> hold(mutex_);
    return streams;
  }
  std::vector<std::vector<uint8_t>> streams;
  void OnSelfPosition(const RoomPosition& p, const PositionAxes& axes, uint32_t range) override {
    // The axes are reduced to "unit" or "other", so an event text such as "self:3,3,3/40/unit"
    // also tells whether the axes came through unchanged.
    Add("self:" + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z) +
        "/" + std::to_string(range) + (axes == kUnitAxes ? "/unit" : "/other"));
  }
  void OnKalmanParam(CZUNRoomLogic*, uint32_t rtt, uint16_t uplink) override {
    Add("kalman:" + std::to_string(rtt) + "/" + std::to_string(uplink));
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_;
  }
  size_t CountOf(const std::string& event) {
    std::lock_guard<std::mutex> hold(mutex_);
    // Counts whole texts, not prefixes: "kalman:150/7" does not match an event with another round
    // trip.
    return static_cast<size_t>(std::count(events_.begin(), events_.end(), event));
  }

 private:
  // Takes the mutex itself. It is not recursive, so a callback must not hold it when calling this.
  void Add(std::string event) {
    std::lock_guard<std::mutex> hold(mutex_);
    events_.push_back(std::move(event));
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// Keeps the outcome of a request in three lists that grow together: index n in each belongs to the
// same callback.
class RequestRecorder final : public IZUNRoomRequestCallback {
 public:
  void OnRequestResult(int32_t result, tagCsCmdDataReply* reply, uint32_t room_id, uint8_t,
                       uint32_t, uint32_t) override {
    std::lock_guard<std::mutex> hold(mutex_);
    results.push_back(result);
    room_ids.push_back(room_id);
    // A missing reply is stored as a code of its own, which keeps this list as long as the other
    // two.
    ret_codes.push_back(reply ? reply->ret_code : kRetCodeNoReply);
  }
  // Tests poll this until the expected callback has come and then look at the lists.
  size_t Count() {
    std::lock_guard<std::mutex> hold(mutex_);
    return results.size();
  }
  std::mutex mutex_;
  std::vector<int32_t> results;
  std::vector<uint32_t> room_ids;
  std::vector<int32_t> ret_codes;
};

// Builds the body of a successful enter answer, with the reply nested as field 1. The room id is a
// parameter because 0 is a case too: the logic must treat it as a failed enter.
Pb EnterReply(uint32_t room_id) {
  Pb reply;
  reply.Varint(1, 0).Varint(2, room_id).Varint(3, 0x10).Varint(4, 9).Varint(5, 0);
  Pb body;
  body.Message(1, reply);
  return body;
}

// Gives each test a room logic with two scripted servers. The helpers reach the logic through
// main_.Run or main_.Get, so its work happens on the task thread, while the test thread plays the
// servers and moves the clock.
class RoomLogicTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(first_.ok() && second_.ok());
    ZUNAPI_SetSDKEnv(1400, kSelf, 3, 4);
    // The order matters: the logic tries the entries from the front, so first_ is asked before
    // second_.
    const std::vector<RoomServerEntry> servers = {
        {net_test::LoopbackAddress(), first_.port(), 0, 0},
        {net_test::LoopbackAddress(), second_.port(), 0, 0}};
    const std::vector<uint8_t> key = {1, 2, 3};
    main_.Run([&] {
      logic_ = MakeRef<CZUNRoomLogic>(main_.room_task(), kSelf);
      ASSERT_TRUE(logic_->Create(kAskedRoom, servers, key, owner_.get(), events_.get()));
    });
  }
  void TearDown() override {
    // The last reference is dropped on the task thread, after Clear has ended the logic's work.
    main_.Run([&] {
      logic_->Clear();
      logic_.reset();
    });
    // The count covers the whole process, so a connection left over here would disturb the same
    // check in later tests. It can take some task runs to reach zero, hence the wait.
    EXPECT_TRUE(main_.RunUntil([] { return NetworkImpl::LiveCount() == 0; }));
  }
  bool Request() {
    return main_.Get([&] {
      // The state is moved to entering before the request is made. This is what produces the
      // "state:0>1" event the tests expect first.
      logic_->SetRoomState(kRoomStateEntering);
      return logic_->Request(ability_.get(), requests_.get(), 3, 0);
    });
  }
  // The next PB frame at a server.
  static PbRequest Next(UdpPeer& peer) {
    PbRequest request;
    const std::vector<uint8_t> frame = peer.Receive();
    // A silent or unreadable peer fails the expectation but still returns an empty request, so
    // callers check the sub-command next.
    EXPECT_TRUE(room_test::ParsePbFrame(frame, &request)) << "a PB frame of " << frame.size();
    return request;
  }
  uint32_t State() {
    return main_.Get([&] { return logic_->GetRoomState(); });
  }
  // Enters through the second server after the first stayed silent; the first one must have
  // seen exactly three enter frames.
  void EnterOnSecond() {
    ASSERT_TRUE(Request());
    int first_frames = 0;
    std::vector<uint8_t> frame;
    // Each round moves the clock by 100 ms and gives the second server 20 ms of real time to
    // receive. The bound of 200 rounds allows 20 seconds on the clock before the helper gives up.
    for (int step = 0; step < 200 && frame.empty(); ++step) {
      // Drains what has already arrived without waiting. Doing this in every round counts the
      // tries at the first server as they come.
      for (std::vector<uint8_t> f = first_.Receive(0); !f.empty(); f = first_.Receive(0)) {
        PbRequest request;
        EXPECT_TRUE(room_test::ParsePbFrame(f, &request));
        EXPECT_EQ(request.sub_command(), 0x109u);
        ++first_frames;
      }
      main_.Advance(100);
      frame = second_.Receive(20);
    }
    EXPECT_EQ(first_frames, 3);
    PbRequest enter;
    ASSERT_TRUE(room_test::ParsePbFrame(frame, &enter));
    ASSERT_EQ(enter.sub_command(), 0x109u);
    // The answer repeats the sequence of the enter frame, which is how the logic pairs it with the
    // pending request.
    ASSERT_TRUE(second_.Send(
        room_test::PbFrame(enter.sequence(), 0x10A, kSelf, 0, 0, EnterReply(kGivenRoom))));
    ASSERT_TRUE(WaitFor([&] { return requests_->Count() == 1; }));
    // Kept so that a test can send the same answer a second time.
    last_enter_ = enter;
  }

  // Members are destroyed in reverse order, so being declared first lets the task thread outlive
  // the logic and the callbacks below.
  RoomTaskThread main_;
  UdpPeer first_;
  UdpPeer second_;
  AVScopePtr<RoomRecorder> events_ = MakeRef<RoomRecorder>();
  AVScopePtr<PlainOwner> owner_ = MakeRef<PlainOwner>();
  AVScopePtr<RequestRecorder> requests_ = MakeRef<RequestRecorder>();
  AVScopePtr<tagZUNAbilityOption> ability_ = MakeRef<tagZUNAbilityOption>();
  AVScopePtr<CZUNRoomLogic> logic_;
  PbRequest last_enter_;
};

TEST_F(RoomLogicTest, SilentServerSeesThreeEnterFramesAndTheNextIsTried) {
  EnterOnSecond();
  EXPECT_EQ(State(), kRoomStateInRoom);
  EXPECT_EQ(requests_->results, (std::vector<int32_t>{kCsCmdResultOk}));
  EXPECT_EQ(requests_->room_ids, (std::vector<uint32_t>{kGivenRoom}));
  // The server's room id replaces the asked one: 555, not 77.
  EXPECT_EQ(main_.Get([&] { return logic_->GetRoomID(); }), kGivenRoom);
  EXPECT_TRUE(first_.Receive(100).empty()) << "no fourth try on the first server";

  // The same reply again changes nothing and calls nobody.
  ASSERT_TRUE(second_.Send(
      room_test::PbFrame(last_enter_.sequence(), 0x10A, kSelf, 0, 0, EnterReply(kGivenRoom))));
  // Gives the repeated answer time to be handled. A second callback or state event would show in
  // the two checks below.
  main_.Advance(200);
  EXPECT_EQ(requests_->Count(), 1u);
  EXPECT_EQ(events_->Events(), (std::vector<std::string>{"state:0>1", "state:1>3"}));

  // A voice packet goes out whole or not at all: at most 4096 bytes with its header.
  const std::vector<uint8_t> header = {0, 0, 0, 1, 1, 1};
  // The header has 6 bytes, so 4090 bytes of payload make exactly 4096 and pass, while 4091 make
  // 4097 and are refused.
  EXPECT_TRUE(
      main_.Get([&] { return logic_->SendAudio(header, std::vector<uint8_t>(4090, 7), 0, 1); }));
  EXPECT_FALSE(
      main_.Get([&] { return logic_->SendAudio(header, std::vector<uint8_t>(4091, 7), 0, 1); }));
}

TEST_F(RoomLogicTest, PositionsTravelInsideTheStream) {
  // Created before any position arrives, so that the log lines counted further down are caught.
  room_test::PlainLog log;
  EnterOnSecond();
  // A member's packet of kind 10: its position, then voice.
  Pb coordinate;
  coordinate.Signed(1, 10).Signed(2, -4).Signed(3, 7);
  Pb extent;
  extent.Message(1, coordinate);
  // Byte 4 is the kind, 10, and byte 6 the length of the extent. The extent follows at byte 7 and
  // the voice comes directly after it.
  std::vector<uint8_t> data = {0, 0, 0, 1, 10, 1, static_cast<uint8_t>(extent.bytes().size())};
  data.insert(data.end(), extent.bytes().begin(), extent.bytes().end());
  data.insert(data.end(), {0xA1, 0xA2, 0xA3});
  main_.Run([&] {
    // The range is set before the position because the position event reports it, here as "/40".
    logic_->SetRecvRange(40);
    logic_->SetSelfPosition({3, 3, 3}, kUnitAxes);
  });
  EXPECT_EQ(events_->CountOf("self:3,3,3/40/unit"), 1u) << "the own position, as it was set";
  ASSERT_TRUE(second_.Send(room_test::StreamFrame(1, 42, kGivenRoom, 9, 0, data)));
  ASSERT_TRUE(WaitFor([&] { return events_->Streams().size() == 1; }));
  EXPECT_EQ(events_->Streams()[0], (std::vector<uint8_t>{0, 0, 0, 1, 1, 1, 0xA1, 0xA2, 0xA3}))
      << "the extent is taken out and the packet becomes plain voice";
  // The event carries the offset from the own position, not the place itself: (10, -4, 7) less (3,
  // 3, 3) is (7, -7, 4).
  EXPECT_EQ(events_->CountOf("position:42/7,-7,4"), 1u);
  // The members' positions are logged at most once in five seconds.
  ASSERT_TRUE(second_.Send(room_test::StreamFrame(2, 42, kGivenRoom, 9, 0, data)));
  // The second packet is waited for before the clock moves, so it falls within the five seconds of
  // the first. It is delivered as voice but adds no log line.
  ASSERT_TRUE(WaitFor([&] { return events_->Streams().size() == 2; }));
  main_.Advance(5000);
  ASSERT_TRUE(second_.Send(room_test::StreamFrame(3, 42, kGivenRoom, 9, 0, data)));
  ASSERT_TRUE(WaitFor([&] { return events_->Streams().size() == 3; }));
  const std::string text = log.Text();
  // The log shows the member's own coordinates, unlike the event, which shows the difference.
  const std::string line = "position change|selfpos(3, 3, 3), 42(10, -4, 7), range=40, 3DInTeam=0";
  size_t lines = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++lines;
  // Three packets came in, but just the first and the third were far enough apart to be logged.
  EXPECT_EQ(lines, 2u);

  // With the position report on, a kind-200 packet goes before the voice.
  main_.Run([&] { logic_->EnablePositionReport(true); });
  main_.Advance(300);
  const std::vector<uint8_t> header = {0, 0, 0, 2, 1, 1};
  const std::vector<uint8_t> payload = {0x55};
  ASSERT_TRUE(main_.Get([&] { return logic_->SendAudio(header, payload, 0, 1); }));
  std::vector<uint8_t> position, voice;
  // The search ends at the first voice packet, so a position sent after the voice would be missed
  // and fail the size check. That is how the order is tested. Frames of other sub-commands are
  // passed over.
  for (int i = 0; i < 10 && voice.empty(); ++i) {
    const std::vector<uint8_t> frame = second_.Receive();
    if (frame.size() < 31 || room_test::Get16(frame, 7) != 0x17) continue;
    // Cuts off the 29 bytes of frame header and the end byte, leaving the packet as the sender
    // composed it.
    std::vector<uint8_t> body(frame.begin() + 29, frame.end() - 1);
    (body[4] == 200 ? position : voice) = body;
  }
  ASSERT_GE(position.size(), 8u);
  EXPECT_EQ(position[6], position.back()) << "the extent's length before and after it";
  // Eight bytes surround the extent: six of header, one length before it and one after.
  EXPECT_EQ(position.size(), position[6] + 8u);
  EXPECT_EQ(voice, (std::vector<uint8_t>{0, 0, 0, 2, 1, 1, 0x55}));
}

TEST_F(RoomLogicTest, EnteringStartsTheTickedWindowAndQuittingKeepsTheOwner) {
  // Moves the clock off its starting value, so a window start that was never set does not match by
  // chance.
  main_.Advance(1500);
  main_.Run([&] {
    // The states are set by hand with no server involved, since this test is about what a state
    // change itself sets off.
    logic_->SetRoomState(kRoomStateEntering);
    logic_->SetRoomState(kRoomStateInRoom);
  });
  EXPECT_EQ(logic_->timer_window_start_ms(), static_cast<uint32_t>(main_.clock().NowMs()))
      << "entering the room closes the timer-ticked send window";

  // While the quit is under way the owner is held for it, and let go once the room is idle.
  const uint32_t held = owner_->RefCountForTest();
  main_.Run([&] { logic_->SetRoomState(kRoomStateQuitting); });
  EXPECT_EQ(owner_->RefCountForTest(), held + 1);
  main_.Run([&] { logic_->SetRoomState(kRoomStateIdle); });
  // The extra reference may be let go after SetRoomState has returned, so the count is polled
  // while the task runs.
  EXPECT_TRUE(main_.RunUntil([&] { return owner_->RefCountForTest() == held; }));
  EXPECT_EQ(events_->Events(),
            (std::vector<std::string>{"state:0>1", "state:1>3", "state:3>4", "state:4>0"}));
}

TEST_F(RoomLogicTest, ResendRequestCarriesTheFirstHundredSequences) {
  EnterOnSecond();
  std::vector<uint32_t> sequences(150);
  for (uint32_t i = 0; i < sequences.size(); ++i) sequences[i] = 1000 + i;
  // Asking for 150 succeeds although one frame takes 100. The call does not fail because of the
  // excess.
  ASSERT_TRUE(main_.Get([&] { return logic_->SendResendRequest(42, 1, sequences); }));
  std::vector<uint8_t> frame;
  for (int i = 0; i < 10; ++i) {
    frame = second_.Receive();
    // The size is tested first, so the reads at offsets 7 and 40 stay inside the frame.
    if (frame.size() > 43 && room_test::Get16(frame, 7) == 0x1A5) break;
  }
  ASSERT_GT(frame.size(), 43u);
  ASSERT_EQ(room_test::Get16(frame, 7), 0x1A5);
  // Version 2 frame: the body follows the 42-byte header and the (empty) extension.
  const size_t body = 42 + room_test::Get16(frame, 40);
  // The body opens with a two-byte count. Each entry is then 8 bytes of member id, 1 of type and 4
  // of sequence, which makes the 13 bytes used in the size check.
  EXPECT_EQ(room_test::Get16(frame, body), 100u);
  EXPECT_EQ(room_test::Get64(frame, body + 2), 42u);
  EXPECT_EQ(frame[body + 10], 1u);
  EXPECT_EQ(room_test::Get32(frame, body + 11), 1000u);
  // 100 entries of 13 bytes, a closing word and the end byte.
  EXPECT_EQ(frame.size(), body + 2 + 100 * 13 + 4 + 1);
}

// Stands outside the fixture because it needs one server that accepts a connection, where the
// fixture has two UDP peers.
TEST(RoomLogicDropTest, DropWhileEnteringOnTheLastServerIsNoBreak) {
  RoomTaskThread main;
  uint16_t port = 0;
  const net_test::RawSocket listener = net_test::RawListen(&port);
  ASSERT_NE(listener, net_test::kNoRaw);
  ZUNAPI_SetSDKEnv(1400, kSelf, 3, 4);
  auto events = MakeRef<RoomRecorder>();
  auto owner = MakeRef<PlainOwner>();
  auto requests = MakeRef<RequestRecorder>();
  auto ability = MakeRef<tagZUNAbilityOption>();
  AVScopePtr<CZUNRoomLogic> logic;
  // The third value is 1 here and 0 for the UDP peers; with it the logic connects to the listening
  // socket.
  const std::vector<RoomServerEntry> servers = {{net_test::LoopbackAddress(), port, 1, 0}};
  const std::vector<uint8_t> key = {1};
  main.Run([&] {
    logic = MakeRef<CZUNRoomLogic>(main.room_task(), kSelf);
    ASSERT_TRUE(logic->Create(kAskedRoom, servers, key, owner.get(), events.get()));
    logic->SetRoomState(kRoomStateEntering);
    ASSERT_TRUE(logic->Request(ability.get(), requests.get(), 3, 0));
  });
  // The server takes the connection and ends it at once.
  const net_test::RawSocket peer = net_test::RawAccept(listener, 10000);
  ASSERT_NE(peer, net_test::kNoRaw);
  // Closing without a byte sent leaves the logic with a dropped connection, a pending enter and no
  // further server to try.
  net_test::RawClose(peer);
  ASSERT_TRUE(WaitFor([&] { return requests->Count() == 1; }));
  EXPECT_EQ(requests->results, (std::vector<int32_t>{kCsCmdResultNoReply}));
  EXPECT_EQ(main.Get([&] { return logic->GetRoomState(); }), kRoomStateIdle);
  // The failure reaches the caller through the request callback alone. A break is an event for a
  // room that was entered.
  EXPECT_EQ(events->CountOf("breakup"), 0u);
  main.Run([&] {
    logic->Clear();
    logic.reset();
  });
  EXPECT_TRUE(main.RunUntil([] { return NetworkImpl::LiveCount() == 0; }));
  net_test::RawClose(listener);
}

TEST_F(RoomLogicTest, OverloadedServerIsPassedOverAndRoomIdZeroFails) {
  ASSERT_TRUE(Request());
  const PbRequest first = Next(first_);
  // The code -101 in the head outweighs the body, which holds a valid room id: the logic must not
  // enter room 555 on this answer.
  ASSERT_TRUE(first_.Send(
      room_test::PbFrame(first.sequence(), 0x10A, kSelf, 0, -101, EnterReply(kGivenRoom))));
  // The clock has not been moved, so the next server is asked straight after the refusal and not
  // after a time-out.
  const PbRequest second = Next(second_);
  EXPECT_EQ(second.sub_command(), 0x109u);
  EXPECT_EQ(requests_->Count(), 0u) << "the caller hears nothing while servers are left";
  // The return code is 0, but so is the room id. With no server left after this one, the failure
  // goes to the caller and the room returns to idle.
  ASSERT_TRUE(
      second_.Send(room_test::PbFrame(second.sequence(), 0x10A, kSelf, 0, 0, EnterReply(0))));
  ASSERT_TRUE(WaitFor([&] { return requests_->Count() == 1; }));
  EXPECT_EQ(requests_->results, (std::vector<int32_t>{kCsCmdResultBadReply}));
  EXPECT_EQ(State(), kRoomStateIdle);
  EXPECT_EQ(events_->CountOf("breakup"), 0u);
}

TEST_F(RoomLogicTest, HelloCarriesTheMeasuredRoundTripAndAdoptsANewKey) {
  EnterOnSecond();
  main_.Run([&] { logic_->StartHello(); });
  main_.Advance(2000);
  const PbRequest hello = Next(second_);
  ASSERT_EQ(hello.sub_command(), 0x115u);
  // Field 6 of the head carries the key, at this point still the one given to Create.
  EXPECT_EQ(hello.head.bytes.at(6), (std::vector<uint8_t>{1, 2, 3}));
  // The clock stands still otherwise, so these 150 ms are exactly the round trip that the logic
  // measures.
  main_.Advance(150);
  Pb reply;
  // Field 1 is the uplink loss, which comes back in the event and in the summary; field 2 is the
  // new key.
  reply.Varint(1, 7).Bytes(2, {'N', 'E', 'W'});
  Pb body;
  body.Message(3, reply);
  ASSERT_TRUE(second_.Send(room_test::PbFrame(hello.sequence(), 0x116, kSelf, 0, 0, body)));
  // The answer must have been handled before the clock moves again, or the later Advance would be
  // added to the round trip.
  ASSERT_TRUE(WaitFor([&] { return events_->CountOf("kalman:150/7") == 1; }));
  RoomQualitySummary summary;
  ASSERT_TRUE(main_.Get([&] { return logic_->GetQualitySummary(&summary); }));
  EXPECT_EQ(summary.rtt_ms, 150u);
  EXPECT_EQ(summary.uplink_loss, 7u);
  EXPECT_EQ(summary.server.port, second_.port());
  // The visit's histograms and round trips reach the quality report.
  nsvyra::av::QualityStatRecord report;
  main_.Run([&] { logic_->FillQualityReport(&report); });
  EXPECT_EQ(report.audioBasicSum, (std::array<uint32_t, 3>{7, 0, 150}));
  // One answered hello leaves a single filled place in this histogram, and it reads 255.
  EXPECT_EQ(report.histogram(nsvyra::av::QualityHistogramId::kAudioSendLossPackRate).counts[3],
            255u);

  // With the 150 ms above this makes 2000 ms since the first hello was sent: the interval runs
  // from the sending, not from the answer.
  main_.Advance(1850);
  const PbRequest next = Next(second_);
  ASSERT_EQ(next.sub_command(), 0x115u);
  EXPECT_EQ(next.head.bytes.at(6), (std::vector<uint8_t>{'N', 'E', 'W'}));
  room_test::PbFields upload;
  ASSERT_TRUE(room_test::ParsePb(next.body.bytes.at(3), &upload));
  EXPECT_EQ(upload.varints.at(8), 150u) << "field 8: the round trip";

  // A key longer than the frames can carry is not taken.
  Pb long_key;
  long_key.Bytes(2, std::vector<uint8_t>(300, 'x'));
  Pb long_body;
  long_body.Message(3, long_key);
  ASSERT_TRUE(second_.Send(room_test::PbFrame(next.sequence(), 0x116, kSelf, 0, 0, long_body)));
  // Two state changes and the first round trip make three events. The fourth shows that the answer
  // with the long key was handled, so the old key in the next hello means a refusal and not a late
  // answer.
  ASSERT_TRUE(WaitFor([&] { return events_->Events().size() >= 4; }));
  main_.Advance(2000);
  EXPECT_EQ(Next(second_).head.bytes.at(6), (std::vector<uint8_t>{'N', 'E', 'W'}));
}

TEST_F(RoomLogicTest, ALongRoundTripIsStoredButStaysOutOfTheMeanRoundTrip) {
  // The ticks below are unsigned and reach back 27000 ms from now (25000 + 2000). Without this
  // head start the subtraction could wrap around.
  main_.Advance(40000);
  main_.Run([&] {
    const auto now = static_cast<uint32_t>(main_.clock().NowMs());
    for (uint32_t rtt : {150u, 25000u}) {
      Cs0x115_0x116::tagDataSend send;
      // The callback is fed directly, without a server. Setting the send tick back by rtt makes
      // the logic measure just that round trip.
      send.tick_ms = now - rtt;
      send.entry_tick_ms = send.tick_ms - 2000;
      Cs0x115_0x116::tagDataReply reply;
      logic_->Hello_OnCallback(kCsCmdResultOk, &send, &reply);
      RoomQualitySummary summary;
      ASSERT_TRUE(logic_->GetQualitySummary(&summary));
      // The summary shows the latest round trip even when it is too long for the mean.
      EXPECT_EQ(summary.rtt_ms, rtt);
    }
    nsvyra::av::QualityStatRecord report;
    logic_->FillQualityReport(&report);
    // If the 25000 were counted too, the mean would be 12575.
    EXPECT_EQ(report.audioBasicSum[2], 150u) << "the mean of the round trips below 20000 ms";
  });
}

// Records the outcome of a raw command together with whether it was delivered on the room task. It
// holds a reference to the task thread, which therefore has to outlive it.
class RawRecorder final : public IZUNCsCmdCallback {
 public:
  explicit RawRecorder(const RoomTaskThread& main) : main_(main) {}
  void OnCallback(int32_t result, tagCsCmdDataSend*, tagCsCmdDataReply* reply) override {
    std::lock_guard<std::mutex> hold(mutex);
    results.push_back(result);
    on_task.push_back(main_.room_task().IsCurrent());
    // Without a reply nothing is added to these two lists, so their indexes match those of results
    // only while every callback brought one.
    if (reply) {
      reply_subs.push_back(reply->reply_sub_command);
      bodies.emplace_back(reply->raw_body.bytes().begin(), reply->raw_body.bytes().end());
    }
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(mutex);
    return results.size();
  }
  std::mutex mutex;
  std::vector<int32_t> results;
  std::vector<bool> on_task;
  std::vector<uint16_t> reply_subs;
  std::vector<std::vector<uint8_t>> bodies;

 private:
  const RoomTaskThread& main_;
};

TEST_F(RoomLogicTest, RawCommandCarriesItsBytesBothWays) {
  EnterOnSecond();
  auto recorder = MakeRef<RawRecorder>(main_);
  // A body of its own under sub-commands of its own; then one that the reply leaves empty.
  for (const std::vector<uint8_t>& answer :
       {std::vector<uint8_t>{9, 8, 7}, std::vector<uint8_t>{}}) {
    auto send = MakeRef<tagCsCmdDataSend>();
    send->send_sub_command = 0x300;
    send->reply_sub_command = 0x301;
    // One try means that the server sees a single frame, so the next receive belongs to the next
    // round of the loop.
    send->tries = 1;
    send->interval_ms = 1000;
    const std::vector<uint8_t> body = {1, 2, 3, 4};
    send->raw_body.Assign(body);
    ASSERT_TRUE(main_.Get([&] { return logic_->SendCsCmd(send.get(), recorder.get()); }));
    room_test::Request request;
    ASSERT_TRUE(room_test::ParseRequest(second_.Receive(), &request));
    EXPECT_EQ(request.sub_command, 0x300);
    EXPECT_EQ(request.body, body);
    // The target is worked out before the answer is sent, so a quick callback cannot be counted
    // into it.
    const size_t done = recorder->Count() + 1;
    ASSERT_TRUE(second_.Send(room_test::Reply(request.sequence, 0x301, kSelf, 0, answer)));
    // The outcome is posted to the task, so the task has to be kept running until it arrives.
    ASSERT_TRUE(main_.RunUntil([&] { return recorder->Count() == done; }));
    std::lock_guard<std::mutex> hold(recorder->mutex);
    EXPECT_EQ(recorder->results.back(), kCsCmdResultOk);
    EXPECT_TRUE(recorder->on_task.back()) << "the outcome is posted to the task";
    EXPECT_EQ(recorder->reply_subs.back(), 0x301);
    EXPECT_EQ(recorder->bodies.back(), answer);
  }
  // Without a connection nothing is sent.
  main_.Run([&] { logic_->Clear(); });
  auto send = MakeRef<tagCsCmdDataSend>();
  EXPECT_FALSE(main_.Get([&] { return logic_->SendCsCmd(send.get(), recorder.get()); }));
}

TEST_F(RoomLogicTest, HelloCountsTheDownlinkGaps) {
  EnterOnSecond();
  main_.Run([&] { logic_->StartHello(); });
  // Two gaps: 11 to 14 loses two packets, 15 to 18 two more.
  const std::vector<uint8_t> voice = {0, 0, 0, 1, 1, 1, 0x61};
  for (uint32_t sequence : {10u, 11u, 14u, 15u, 18u}) {
    ASSERT_TRUE(second_.Send(room_test::StreamFrame(sequence, 42, kGivenRoom, 9, 0, voice)));
  }
  // All five packets must be in before the clock reaches the hello, or its counts would cover a
  // part of them.
  ASSERT_TRUE(WaitFor([&] { return events_->Streams().size() == 5; }));
  main_.Advance(2000);
  const PbRequest hello = Next(second_);
  ASSERT_EQ(hello.sub_command(), 0x115u);
  room_test::PbFields upload;
  ASSERT_TRUE(room_test::ParsePb(hello.body.bytes.at(3), &upload));
  EXPECT_EQ(upload.varints.at(5), 5u) << "packets received";
  // Counting starts one before the first sequence: 18 - 9 = 9 expected, of which 5 came.
  EXPECT_EQ(upload.varints.at(6), 9u) << "packets expected: 9 to 18";
  // Packets 12, 13, 16 and 17 are missing: 4 lost over 2 gaps is 2, sent as 200.
  EXPECT_EQ(upload.varints.at(12), 200u) << "lost packets per gap, times 100";
}

TEST_F(RoomLogicTest, ThirtySecondsOfSilenceIsABreakThenEveryFifteen) {
  EnterOnSecond();
  main_.Run([&] { logic_->StartHello(); });
  // The hellos go unanswered from here on. Exactly 30000 ms is not yet a break; it has been
  // reported once the clock stands at 32000.
  main_.Advance(30000);
  EXPECT_EQ(events_->CountOf("breakup"), 0u);
  main_.Advance(2000);
  EXPECT_EQ(events_->CountOf("breakup"), 1u);
  // This makes 46000 ms, 14 seconds after the first report, which is still inside the fifteen. The
  // next 2000 take it past them.
  main_.Advance(14000);
  EXPECT_EQ(events_->CountOf("breakup"), 1u);
  main_.Advance(2000);
  EXPECT_EQ(events_->CountOf("breakup"), 2u);
  EXPECT_EQ(State(), kRoomStateInRoom) << "the layers above decide what a break means";
}

}  // namespace

namespace {

// Create is not called here: the parameters are kept and handed over without any server or room.
TEST(RoomLogicUdtLimitTest, LocalParametersGoIntoTheAbilityWithTheSwitchOn) {
  room_test::RoomTaskThread main;
  main.Run([&] {
    auto logic = MakeRef<CZUNRoomLogic>(main.room_task(), 1);
    auto ability = MakeRef<tagZUNAbilityOption>();
    EXPECT_FALSE(logic->FillUDTLimit(ability.get())) << "nothing configured";
    tagUDTParamRecord local;
    local.dwSendq = 2000;
    local.dwFlag = 1;
    // The switch is given as 0 but must come out as 1, while the other words are carried over
    // unchanged.
    local.dwSwitch = 0;
    local.dwFourteenth = 9;
    EXPECT_TRUE(logic->SetUDTParam(&local));
    EXPECT_TRUE(logic->FillUDTLimit(ability.get()));
    ASSERT_TRUE(ability->udt);
    EXPECT_EQ(ability->udt->dwSendq, 2000u);
    EXPECT_EQ(ability->udt->dwSwitch, 1u);
    EXPECT_EQ(ability->udt->dwFourteenth, 9u);
    logic->Clear();
    // A new ability option is used, so the udt record filled in above cannot affect the result.
    EXPECT_FALSE(logic->FillUDTLimit(MakeRef<tagZUNAbilityOption>().get()))
        << "a cleared room logic keeps no parameters";
  });
}

}  // namespace
