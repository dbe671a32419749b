// The room connection against a scripted room server on loopback UDP: requests leave as the
// frames the server expects, replies reach their command exactly once, late and doubled
// frames are dropped, pushes and media reach the room logic.
#include "room/connection/network_impl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "net/support/raw_socket.h"
#include "net/udt/udt_log.h"
#include "room/commands/fetch_all.h"
#include "room/commands/raw_cmd.h"
#include "room/commands/setting_cmds.h"
#include "room/support/frame_bytes.h"
#include "room/support/pb_bytes.h"
#include "room/support/room_task_thread.h"
#include "room/support/udp_peer.h"
#include "room/wire/sdk_env.h"
#include "support/wait_for.h"

namespace {
using room_test::RoomTaskThread;
using room_test::UdpPeer;

// Eight different bytes, so a swapped byte order or a number cut to 32 bits cannot compare equal.
constexpr uint64_t kSelf = 0x0102030405060708;
constexpr uint32_t kRoomId = 77;

// Writes the connection's events down as text, such as "state:1>2", "push:98" or "stream:42/7/0"
// for user, data length and counter.
class SinkRecorder final : public IZUNCsSink {
 public:
  void OnCsStateChanged(uint32_t old_state, uint32_t new_state) override {
    Add("state:" + std::to_string(old_state) + ">" + std::to_string(new_state));
  }
  void OnRecvScPush(const tagScPushPacketRecv& push) override {
    Add("push:" + std::to_string(push.sub_command));
  }
  void OnRecvScPBPush(const tagPBCmdPacket& push) override {
    Add("pbpush:" + std::to_string(push.sub_command));
  }
  void OnRecvStream(tagStreamPacket& packet, uint32_t counter) override {
    Add("stream:" + std::to_string(packet.uin) + "/" + std::to_string(packet.data.length()) + "/" +
        std::to_string(counter));
  }
  // Returns a copy of what has arrived so far, without waiting. Use it after Has() has seen the
  // last event that matters.
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_;
  }
  // Waits until the event turns up or WaitFor gives up. The lock is taken anew for each look, so
  // events can be added in between, and a found event stays in the record.
  bool Has(const std::string& event) {
    return WaitFor([&] {
      std::lock_guard<std::mutex> hold(mutex_);
      for (const auto& e : events_) {
        if (e == event) return true;
      }
      return false;
    });
  }

 private:
  void Add(std::string event) {
    std::lock_guard<std::mutex> hold(mutex_);
    events_.push_back(std::move(event));
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
};

class FetchRecorder final : public Cs0x0B_0x0C::IFetchCallback {
 public:
  void OnFetchResult(int32_t result, Cs0x0B_0x0C::tagDataReply* reply) override {
    std::lock_guard<std::mutex> hold(mutex_);
    results.push_back(result);
    // An outcome without a reply adds a result but no sequence, so the two vectors need not have
    // the same length.
    if (reply) update_seqs.push_back(reply->update_seq);
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(mutex_);
    return results.size();
  }
  std::mutex mutex_;
  std::vector<int32_t> results;
  std::vector<uint32_t> update_seqs;
};

// A fetch reply with one member, this client. The given sequence is the second 32-bit word and
// comes back as the reply's update_seq.
std::vector<uint8_t> FetchReplyBody(uint32_t seq) {
  std::vector<uint8_t> body;
  room_test::Put32(body, 0);
  room_test::Put32(body, seq);
  room_test::Put16(body, 1);
  room_test::Put64(body, kSelf);
  body.push_back(1);
  body.push_back(0);
  room_test::Put32(body, 0);
  return body;
}

class RawRecorder final : public IZUNCsCmdCallback {
 public:
  void OnCallback(int32_t result, tagCsCmdDataSend*, tagCsCmdDataReply* reply) override {
    std::lock_guard<std::mutex> hold(mutex_);
    results.push_back(result);
    // As in the fetch recorder, a command without a reply leaves a result but no body.
    if (reply) bodies.emplace_back(reply->raw_body.bytes().begin(), reply->raw_body.bytes().end());
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(mutex_);
    return results.size();
  }
  std::mutex mutex_;
  std::vector<int32_t> results;
  std::vector<std::vector<uint8_t>> bodies;
};

class SettingRecorder final : public IZUNSettingCallback {
 public:
  void OnSettingResult(int32_t result, tagCsCmdDataReply* reply, uint32_t) override {
    std::lock_guard<std::mutex> hold(mutex_);
    results.push_back(result);
    // A code is stored even when no reply came, so results and ret_codes stay in step, index by
    // index.
    ret_codes.push_back(reply ? reply->ret_code : kRetCodeNoReply);
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(mutex_);
    return results.size();
  }
  std::mutex mutex_;
  std::vector<int32_t> results;
  std::vector<int32_t> ret_codes;
};

class NetworkTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer_.ok());
    // The environment is set before the connection is made; kSelf is the user number that the
    // requests are expected to carry.
    ZUNAPI_SetSDKEnv(1400, kSelf, 3, 4);
    room_ = MakeRef<tagRoomInfo>();
    room_->room_id = kRoomId;
    room_->context = 5;
    const std::vector<uint8_t> key = {0xAA, 0xBB};
    // The key goes into the room before the connection is created, and the server side finds the
    // same two bytes in the request.
    room_->SetRoomKey(key);
    // The server is the scripted peer on its loopback port, so what the connection sends can be
    // read and answered by the test.
    RoomServerEntry server{net_test::LoopbackAddress(), peer_.port(), 0, 0};
    main_.Run([&] {
      ASSERT_TRUE(
          CreateRoomNetwork(room_.get(), server, sink_.get(), main_.room_task(), &network_));
      job_ = MakeRef<Cs0x0B_0x0C::CCsCmdJob>(kSelf);
      job_->AttachNetwork(network_.get());
    });
  }
  void TearDown() override {
    main_.Run([&] {
      // The job has been attached to the connection and is released before it, both on the task
      // thread.
      job_.reset();
      network_.reset();
    });
    // The connection may outlast the last reference for a while, so tasks are run until no
    // instance lives. Otherwise its remaining work could reach into the next test.
    EXPECT_TRUE(main_.RunUntil([] { return NetworkImpl::LiveCount() == 0; }));
  }
  void Connect() {
    main_.Run([&] { network_->Connect(); });
    // Connecting is finished in the background; the change from state 1 to 2 is the sign that
    // commands and media are accepted.
    ASSERT_TRUE(sink_->Has("state:1>2"));
  }
  room_test::Request NextRequest() {
    room_test::Request request;
    // An empty frame means that nothing came in time. It then fails to parse, and the message
    // shows size 0.
    const std::vector<uint8_t> frame = peer_.Receive();
    EXPECT_TRUE(room_test::ParseRequest(frame, &request)) << frame.size();
    return request;
  }
  bool Fetch(uint32_t seq) {
    // The command is sent from the task thread; the outcome is collected in fetches_, which the
    // tests wait on.
    return main_.Get([&] { return job_->FetchAll(seq, fetches_.get()); });
  }

  // Declared first and therefore destroyed last, after the references below have been dropped.
  RoomTaskThread main_;
  UdpPeer peer_;
  AVScopePtr<tagRoomInfo> room_;
  AVScopePtr<SinkRecorder> sink_ = MakeRef<SinkRecorder>();
  AVScopePtr<FetchRecorder> fetches_ = MakeRef<FetchRecorder>();
  AVScopePtr<IZUNCsProcessor> network_;
  AVScopePtr<Cs0x0B_0x0C::CCsCmdJob> job_;
};

TEST_F(NetworkTest, RequestCarriesTheRoomAndOneReplyReachesItsCommandOnce) {
  EXPECT_FALSE(Fetch(1)) << "refused before the channel is connected";
  Connect();
  // The next command takes the number after 65535, which is 0 in 16 bits.
  main_.Run([&] { static_cast<NetworkImpl*>(network_.get())->set_command_sequence(65535); });
  ASSERT_TRUE(Fetch(9));
  const room_test::Request request = NextRequest();
  EXPECT_EQ(request.sequence, 0u) << "the 16-bit counter wraps";
  EXPECT_EQ(request.sub_command, 0x0B);
  EXPECT_EQ(request.uin, kSelf);
  EXPECT_EQ(request.room_id, kRoomId);
  EXPECT_EQ(request.context, 5u);
  EXPECT_EQ(request.key, (std::vector<uint8_t>{0xAA, 0xBB}));
  // The body is the caller's sequence alone, 9 as a 32-bit number with the high byte first.
  EXPECT_EQ(request.body, (std::vector<uint8_t>{0, 0, 0, 9}));

  // The reply is matched to its command by the echoed sequence and the sub-command 0x0C. Its body
  // carries update sequence 12, which must reach the callback.
  const auto reply = room_test::Reply(request.sequence, 0x0C, kSelf, 0, FetchReplyBody(12));
  ASSERT_TRUE(peer_.Send(reply));
  ASSERT_TRUE(WaitFor([&] { return fetches_->Count() == 1; }));
  // The same reply again, and a push that shares its sub-command and sequence: both dropped.
  ASSERT_TRUE(peer_.Send(reply));
  ASSERT_TRUE(peer_.Send(room_test::PushFrame(request.sequence, 0x0C, kSelf, kRoomId, {})));
  // A frame of no known kind, then a push of this room that does arrive.
  ASSERT_TRUE(peer_.Send({0x03, 1, 2, 3}));
  ASSERT_TRUE(peer_.Send(room_test::PushFrame(4000, 0x62, kSelf, kRoomId, {1, 2, 3})));
  // 98 is 0x62. This push was sent last, so its arrival shows that the frames before it have been
  // read, and the checks below do not run too early.
  ASSERT_TRUE(sink_->Has("push:98"));
  EXPECT_EQ(fetches_->results, (std::vector<int32_t>{kCsCmdResultOk}));
  EXPECT_EQ(fetches_->update_seqs, (std::vector<uint32_t>{12}));
  // The full list is compared: the doubled reply, the push under 0x0C and the unknown frame must
  // not have left an event.
  EXPECT_EQ(sink_->Events(), (std::vector<std::string>{"state:0>1", "state:1>2", "push:98"}));
}

TEST_F(NetworkTest, NoReplyAfterEveryTryTimesOutAndALateReplyIsDropped) {
  Connect();
  ASSERT_TRUE(Fetch(1));
  const room_test::Request first = NextRequest();
  // Three tries, one a second; then the command times out once.
  main_.Advance(1000);
  // A retry goes out under the sequence of the first try, so a reply to whichever try still finds
  // the command.
  EXPECT_EQ(NextRequest().sequence, first.sequence);
  main_.Advance(1000);
  EXPECT_EQ(NextRequest().sequence, first.sequence);
  // The third try has its full second as well; the extra 100 ms carry the clock past the end of
  // it.
  main_.Advance(1100);
  ASSERT_TRUE(WaitFor([&] { return fetches_->Count() == 1; }));
  EXPECT_EQ(fetches_->results, (std::vector<int32_t>{kCsCmdResultNoReply}));
  ASSERT_TRUE(peer_.Send(room_test::Reply(first.sequence, 0x0C, kSelf, 0, FetchReplyBody(3))));
  // Something that does arrive after it shows the late reply has been read.
  ASSERT_TRUE(peer_.Send(room_test::StreamFrame(1, 42, kRoomId, 5, 0, {1, 2, 3, 4, 5, 6, 7})));
  ASSERT_TRUE(sink_->Has("stream:42/7/0"));
  // The count is still the one timeout, so the late reply did not bring a second outcome for the
  // same command.
  EXPECT_EQ(fetches_->Count(), 1u);
}

TEST_F(NetworkTest, MediaNeedTheChannelAndLeaveAsStreamFramesWithoutASender) {
  const std::vector<uint8_t> voice = {0, 0, 0, 1, 1, 1, 0x41};
  EXPECT_FALSE(main_.Get([&] { return network_->SendStream(voice, 0, 1); }));
  // Waits 100 ms for a frame: the refused media must not have been kept back and sent either.
  EXPECT_TRUE(peer_.Receive(100).empty()) << "nothing before the channel is up";
  Connect();
  // Reliable UDP allowed, but no sender started: a plain stream frame.
  main_.Run([&] { network_->CanStartUDT(true); });
  EXPECT_TRUE(main_.Get([&] { return network_->SendStream(voice, 0, 1); }));
  const std::vector<uint8_t> frame = peer_.Receive();
  // The two bytes of the sub-command lie at offsets 7 and 8, so the frame must be longer than that
  // before they are read.
  ASSERT_GT(frame.size(), 9u);
  EXPECT_EQ(room_test::Get16(frame, 7), 0x17);
  // The voice bytes stand unchanged at the end of the frame, in front of its one closing byte.
  EXPECT_TRUE(std::equal(voice.begin(), voice.end(), frame.end() - 1 - voice.size()));

  // The round trip reaches the transport smoothed: 3/10 of each new value.
  auto* impl = static_cast<NetworkImpl*>(network_.get());
  main_.Run([&] { network_->SetUDTRTT(100); });
  // From 0 the first value gives 100 x 3/10 = 30. The second keeps 7/10 of that, 21, and adds
  // another 30, which makes 51.
  EXPECT_EQ(impl->smoothed_rtt_ms(), 30u);
  main_.Run([&] { network_->SetUDTRTT(100); });
  EXPECT_EQ(impl->smoothed_rtt_ms(), 51u);
}

TEST_F(NetworkTest, UndecodableReplyGivesBadReplyAndReleasedJobCancels) {
  Connect();
  ASSERT_TRUE(Fetch(1));
  const room_test::Request request = NextRequest();
  // Two bytes are too short for a fetch reply. The sequence still matches, so the command ends
  // with a bad reply and does not wait for its timeout.
  ASSERT_TRUE(peer_.Send(room_test::Reply(request.sequence, 0x0C, kSelf, 0, {0, 0})));
  ASSERT_TRUE(WaitFor([&] { return fetches_->Count() == 1; }));
  EXPECT_EQ(fetches_->results, (std::vector<int32_t>{kCsCmdResultBadReply}));

  // A job released while its command waits: the command is forgotten, no callback follows.
  ASSERT_TRUE(Fetch(2));
  // Takes the first try off the socket, so that a frame found further down could only be a retry.
  NextRequest();
  main_.Run([&] { job_.reset(); });
  // Four seconds cover the three tries of one second each, so a command that was still alive would
  // have been sent again and timed out.
  main_.Advance(4000);
  EXPECT_TRUE(peer_.Receive(200).empty()) << "no more tries of a cancelled command";
  // The one outcome is the bad reply of the first fetch.
  EXPECT_EQ(fetches_->Count(), 1u);
}

TEST_F(NetworkTest, PendingJobRefusesAnotherSendAndARefusedReplyStillReachesTheCallback) {
  Connect();
  auto job = MakeRef<CSettingJob>(CSettingJob::kRoomType);
  auto results = MakeRef<SettingRecorder>();
  main_.Run([&] { job->AttachNetwork(network_.get()); });
  // Every call makes a new send record on the task thread and returns whether the job took it. The
  // room type travels in the record's first value.
  auto send = [&](uint32_t type) {
    return main_.Get([&] {
      AVScopePtr<tagSettingSend> record = job->NewSend();
      record->first = type;
      return job->Send(record, results.get());
    });
  };
  ASSERT_TRUE(send(1));
  EXPECT_FALSE(send(2)) << "one command of a kind at a time";
  room_test::PbRequest request;
  // This setting leaves as a protobuf frame, so it is read with the protobuf parser and not with
  // NextRequest().
  ASSERT_TRUE(room_test::ParsePbFrame(peer_.Receive(), &request));
  EXPECT_EQ(request.sub_command(), 0x7B9u);
  EXPECT_TRUE(peer_.Receive(100).empty()) << "the refused send left nothing on the wire";

  // Return code 5: the reply decodes, the job refuses it, and the callback still sees it.
  room_test::Pb body;
  // The command's own field, 35, has to be in the body even when it is empty. Without it the reply
  // would fail to decode, and the return code would not be what is tested.
  body.Message(35, room_test::Pb());
  ASSERT_TRUE(peer_.Send(room_test::PbFrame(request.sequence(), 0x7BA, kSelf, kRoomId, 5, body)));
  ASSERT_TRUE(WaitFor([&] { return results->Count() == 1; }));
  EXPECT_EQ(results->results, (std::vector<int32_t>{kCsCmdResultBadReply}));
  // The result says bad reply, but the reply record is handed over with it, so the caller can tell
  // a refusal by the server, code 5, from silence.
  EXPECT_EQ(results->ret_codes, (std::vector<int32_t>{5}));
  EXPECT_TRUE(send(3)) << "answered, the job sends again";
  // The third command is still unanswered. Its job is released here on the task thread, before
  // TearDown lets go of the connection.
  main_.Run([&] { job.reset(); });
}

TEST_F(NetworkTest, UdtCommandsTakeTheFrameVersionOfTheUserNumberMode) {
  // The 32-bit mode carries only a user number that fits it.
  constexpr uint64_t kShort = 0x51;
  // Replaces the fixture's 64-bit number before connecting, since the 32-bit frame has no room for
  // it.
  ZUNAPI_SetSDKEnv(1400, kShort, 3, 4);
  Connect();
  auto results = MakeRef<RawRecorder>();
  const std::vector<uint8_t> body = {9, 8, 7};
  // Going from the 64-bit mode to the 32-bit one and back shows that the switch works in both
  // directions on a live connection.
  for (const bool v2 : {true, false, true}) {
    SCOPED_TRACE(v2 ? "64-bit mode" : "32-bit mode");
    main_.Run([&] { network_->EnableUDT_V2(v2); });
    auto send = MakeRef<tagCsCmdDataSend>();
    send->send_sub_command = 0x300;
    send->reply_sub_command = 0x301;
    // A single try keeps retries out, so the next frame that the peer reads belongs to the next
    // round.
    send->tries = 1;
    send->interval_ms = 1000;
    send->raw_body.Assign(body);
    ASSERT_TRUE(main_.Get([&] {
      return network_->SendUDTCsCmd(send.get(), std::make_unique<Cs0xXX_0xXX::CCmdCodec>(), false,
                                    results.get());
    }));
    const std::vector<uint8_t> frame = peer_.Receive();
    // Three body bytes give frames of 46 bytes in the 64-bit mode and 35 in the 32-bit mode.
    ASSERT_EQ(frame.size(), (v2 ? 43u : 32u) + body.size());
    // The length at offset 1 counts the whole frame, its first and its closing byte included.
    EXPECT_EQ(room_test::Get16(frame, 1), frame.size());
    EXPECT_EQ(room_test::Get16(frame, 7), 0x300);
    const uint32_t sequence = room_test::Get32(frame, 3);
    if (v2) {
      EXPECT_EQ(room_test::Get64(frame, 9), kShort);
      EXPECT_EQ(room_test::Get32(frame, 17), kRoomId);
    } else {
      // The 32-bit version repeats the sequence where the other one starts its eight-byte user
      // number. The shorter user number then ends at 17 too, so the room number has the same
      // offset in both.
      EXPECT_EQ(room_test::Get32(frame, 9), sequence) << "the sequence again";
      EXPECT_EQ(room_test::Get32(frame, 13), kShort);
      EXPECT_EQ(room_test::Get32(frame, 17), kRoomId);
    }
    EXPECT_TRUE(std::equal(body.begin(), body.end(), frame.end() - 1 - body.size()));
    // The reply comes in the same version and is read as such.
    const size_t before = results->Count();
    // The answer is built in the version under test and echoes the sequence taken from the
    // request, without which it would not find its command.
    ASSERT_TRUE(peer_.Send(room_test::UdtFrame(v2, sequence, 0x301, kShort, kRoomId, 5, {5, 6})));
    ASSERT_TRUE(WaitFor([&] { return results->Count() == before + 1; }));
    EXPECT_EQ(results->results.back(), kCsCmdResultOk);
    EXPECT_EQ(results->bodies.back(), (std::vector<uint8_t>{5, 6}));
  }
}

// A command's outcome that, while it runs, looks at the connection from another thread the
// way the room's task thread does (the quality summary asks whether a sender runs).
class OutcomeProbe final : public IZUNCsCmdCallback {
 public:
  // The connection is kept as a bare pointer and is used inside the callback, so it must still be
  // alive when the outcome comes.
  explicit OutcomeProbe(IZUNCsProcessor* network) : network_(network) {}
  void OnCallback(int32_t result, tagCsCmdDataSend*, tagCsCmdDataReply*) override {
    // The question is put from a second thread, because a lock that the callback's own thread
    // holds would stop just another thread.
    auto look = std::async(std::launch::async, [this] { return network_->IsUDTSendStarted(); });
    // If the connection's lock is held around the callback, the other thread gets no answer within
    // two seconds and false is recorded.
    const bool answered = look.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    std::lock_guard<std::mutex> hold(mutex_);
    results.push_back(result);
    looks_answered.push_back(answered);
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(mutex_);
    return results.size();
  }
  std::mutex mutex_;
  std::vector<int32_t> results;
  std::vector<bool> looks_answered;

 private:
  IZUNCsProcessor* network_;
};

// Threads of the test's own look at the connection while it reports.
class NetworkThreadedTest : public NetworkTest {};

TEST_F(NetworkThreadedTest,
       ACommandThatTimesOutWhileTheSenderSendsIsToldOutsideTheTransportsLocks) {
  Connect();
  main_.Run([&] {
    network_->CanStartUDT(true);
    // Allowing reliable UDP is not enough to start a sender, as the media test above shows; this
    // call asks for one, and the test then waits until it runs.
    network_->EnableUDTSend(true);
  });
  ASSERT_TRUE(WaitFor([&] { return network_->IsUDTSendStarted(); }));
  // One try and no wait: the command is out of tries once sent, and the channel's next pass
  // over its queue reports it. No reply comes.
  auto probe = MakeRef<OutcomeProbe>(network_.get());
  auto send = MakeRef<tagCsCmdDataSend>();
  send->send_sub_command = 0x300;
  send->reply_sub_command = 0x301;
  send->tries = 1;
  send->interval_ms = 0;
  ASSERT_TRUE(main_.Get([&] {
    return network_->SendCsCmd(send.get(), std::make_unique<Cs0xXX_0xXX::CCmdCodec>(), false,
                               probe.get());
  }));
  // Takes the command's own frame off the socket before media are sent, so the search at the end
  // does not meet it.
  ASSERT_FALSE(peer_.Receive().empty());
  // Media under congestion control wait for the sender's 20 ms timer, which puts them on the
  // channel: that pass is the one that finds the command out of tries.
  const std::vector<uint8_t> voice = {0, 0, 0, 1, 1, 1, 0x41};
  EXPECT_TRUE(main_.Get([&] { return network_->SendStream(voice, 0, 1); }));
  ASSERT_TRUE(WaitFor([&] {
    // The clock moves by 20 ms in every poll, so the sender's timer comes due while the test waits
    // for the outcome.
    main_.Advance(20, 20);
    return probe->Count() == 1;
  }));
  EXPECT_EQ(probe->results, (std::vector<int32_t>{kCsCmdResultNoReply}));
  EXPECT_EQ(probe->looks_answered, (std::vector<bool>{true}))
      << "the outcome ran while the sender's timer held the connection's sender lock";
  // The media did leave, as a UDT frame.
  bool media = false;
  // Other frames may come before the media, so up to five are looked at. 0x1A1 marks the UDT
  // frame, where a plain stream frame has 0x17; an empty receive just uses up a turn.
  for (int i = 0; i < 5 && !media; ++i) {
    const std::vector<uint8_t> frame = peer_.Receive(200);
    media = frame.size() > 9 && room_test::Get16(frame, 7) == 0x1A1;
  }
  EXPECT_TRUE(media);
}

TEST(RoomNetworkSettings, TransportLogGoesToTheRoomLogAtDebugAndVerbose) {
  // The hook belongs to the whole process and could be left over from an earlier connection.
  // Clearing it first shows that creating this one installs it.
  UDTSetLogHook(nullptr);
  RoomTaskThread main;
  auto room = MakeRef<tagRoomInfo>();
  auto sink = MakeRef<SinkRecorder>();
  AVScopePtr<IZUNCsProcessor> network;
  // The port needs no listener, as the test creates the connection but does not connect it.
  const RoomServerEntry server{net_test::LoopbackAddress(), 4000, 0, 0};
  main.Run([&] {
    ASSERT_TRUE(CreateRoomNetwork(room.get(), server, sink.get(), main.room_task(), &network));
  });
  EXPECT_TRUE(UDTLogInstalled()) << "a connection carries the transport's lines to the log";
  EXPECT_NE(UDTGetTickCount(), 0u) << "and gives the transport its clock";
  // The connection is released on the task thread, and the next line waits until it is really
  // gone, as in the fixture's TearDown.
  main.Run([&] { network.reset(); });
  EXPECT_TRUE(main.RunUntil([] { return NetworkImpl::LiveCount() == 0; }));
  // The transport's failures are debug lines; its warnings, notices and traces verbose ones.
  const std::pair<int, int> levels[] = {
      {1, kLogLevelDebug}, {2, kLogLevelVerbose}, {3, kLogLevelVerbose}, {4, kLogLevelVerbose}};
  for (const auto& [udt, room_level] : levels) {
    EXPECT_EQ(nsvyra::av::multi::room::RoomLevelOfUdtLine(udt), room_level) << udt;
  }
}

}  // namespace
