// The room-logic proxy moving a room to another server over loopback UDP: the new room enters
// while the old one stays, voice goes to both meanwhile and then to the new one alone, and the
// session never sees the old room leave.
#include "room/logic/room_logic_proxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "net/support/raw_socket.h"
#include "room/connection/network_impl.h"
#include "room/support/pb_bytes.h"
#include "room/support/room_callbacks.h"
#include "room/support/room_task_thread.h"
#include "room/support/udp_peer.h"
#include "room/wire/sdk_env.h"
#include "support/wait_for.h"

namespace {
using room_test::EnterResult;
using room_test::Pb;
using room_test::PbRequest;
using room_test::RoomTaskThread;
using room_test::UdpPeer;

constexpr uint64_t kSelf = 0x0102030405060708;

class SessionRecorder final : public IZUNRoomSink {
 public:
  void OnStateChanged(CZUNRoomLogic*, uint32_t old_state, uint32_t new_state) override {
    std::lock_guard<std::mutex> hold(mutex_);
    states.push_back(std::to_string(old_state) + ">" + std::to_string(new_state));
  }
  void OnIpRedirectStatus(CZUNRoomLogic*, uint32_t code, uint32_t) override {
    std::lock_guard<std::mutex> hold(mutex_);
    redirect_codes.push_back(code);
  }
  void OnHelloStat(CZUNRoomLogic*, Cs0x115_0x116::tagDataSend*) override { ++hellos; }
  std::vector<std::string> States() {
    std::lock_guard<std::mutex> hold(mutex_);
    return states;
  }
  std::atomic<int> hellos{0};
  std::mutex mutex_;
  std::vector<std::string> states;
  std::vector<uint32_t> redirect_codes;
};

class Owner final : public IZUNRoomOwner {
 public:
  uint32_t GetRoomType() override { return 0; }
  bool FillEnterParam(tagZUNAbilityOption*) override {
    ++filled;
    return fill_ok;
  }
  uint32_t GetRequestKind() override { return 5; }
  void SetAudioCheckTimer(uint32_t interval_ms, uint32_t silence_limit) override {
    check = std::to_string(interval_ms) + "/" + std::to_string(silence_limit);
  }
  std::atomic<bool> fill_ok{true};
  std::atomic<int> filled{0};
  std::string check;  // task thread
};

std::vector<uint8_t> EnterReplyFrame(uint32_t sequence, uint32_t room_id) {
  Pb reply;
  reply.Varint(1, 0).Varint(2, room_id).Varint(4, 9).Varint(5, 0);
  Pb body;
  body.Message(1, reply);
  return room_test::PbFrame(sequence, 0x10A, kSelf, 0, 0, body);
}

// The sub-command of a 0x02 frame; 0 for anything else.
uint16_t SubCommand(const std::vector<uint8_t>& frame) {
  return frame.size() > 9 && frame[0] == 0x02 ? room_test::Get16(frame, 7) : 0;
}

class ProxyTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(origin_.ok() && target_.ok());
    ZUNAPI_SetSDKEnv(1400, kSelf, 3, 4);
    main_.Run([&] {
      proxy_ = MakeRef<CZUNRoomLogicProxy>(main_.room_task(), kSelf);
      const std::vector<RoomServerEntry> servers = {
          {net_test::LoopbackAddress(), origin_.port(), 0, 0}};
      ASSERT_TRUE(proxy_->Create(77, servers, key_, owner_.get(), session_.get()));
    });
  }
  void TearDown() override {
    main_.Run([&] {
      proxy_->ClearRoomSink();
      proxy_->ReleaseRoomLogics();
      proxy_.reset();
    });
    EXPECT_TRUE(main_.RunUntil([] { return NetworkImpl::LiveCount() == 0; }));
  }
  void EnterOrigin() {
    ASSERT_TRUE(main_.Get([&] {
      AVScopePtr<CZUNRoomLogic> logic = proxy_->GetRoomLogic();
      logic->SetRoomState(kRoomStateEntering);
      return logic->Request(ability_.get(), enter_.get(), 3, 0);
    }));
    PbRequest enter;
    ASSERT_TRUE(room_test::ParsePbFrame(origin_.Receive(), &enter));
    ASSERT_TRUE(origin_.Send(EnterReplyFrame(enter.sequence(), 555)));
    ASSERT_TRUE(WaitFor([&] { return enter_->count == 1; }));
    ASSERT_EQ(enter_->result, kCsCmdResultOk);
  }
  bool Voice() {
    const std::vector<uint8_t> header = {1, 2, 3, 4, 1, 1};
    const std::vector<uint8_t> payload(40, 0x55);
    return main_.Get([&] { return proxy_->SendAudio(header, payload, 0, 1); });
  }
  // The next frame of a kind at a peer, skipping others (hellos); empty when none came.
  static std::vector<uint8_t> NextOf(UdpPeer& peer, uint16_t sub_command, int wait_ms = 10000) {
    for (;;) {
      std::vector<uint8_t> frame = peer.Receive(wait_ms);
      if (frame.empty() || SubCommand(frame) == sub_command) return frame;
    }
  }

  RoomTaskThread main_;
  UdpPeer origin_;
  UdpPeer target_;
  const std::vector<uint8_t> key_ = {1, 2, 3};
  AVScopePtr<SessionRecorder> session_ = MakeRef<SessionRecorder>();
  AVScopePtr<Owner> owner_ = MakeRef<Owner>();
  AVScopePtr<EnterResult> enter_ = MakeRef<EnterResult>();
  AVScopePtr<tagZUNAbilityOption> ability_ = MakeRef<tagZUNAbilityOption>();
  AVScopePtr<CZUNRoomLogicProxy> proxy_;
};

TEST_F(ProxyTest, RedirectKeepsVoiceFlowing) {
  auto saved = MakeRef<tagZUNAbilityOption>();
  saved->presence_mask = tagZUNAbilityOption::kHasUtf16Text;
  saved->utf16_text = u"kept";
  ASSERT_TRUE(main_.Get([&] { return proxy_->SaveZUNAbilityOption(saved.get(), nullptr); }));
  EnterOrigin();
  ASSERT_TRUE(Voice());
  EXPECT_FALSE(NextOf(origin_, 0x17).empty());
  // A push is answered through the room that is in.
  auto push = MakeRef<tagScPushPacketRecv>();
  push->sequence = 31;
  push->sub_command = 0x62;
  auto answer = MakeRef<tagScPushDataReply>();
  answer->reply_sub_command = 0x63;
  EXPECT_TRUE(main_.Get([&] { return proxy_->SendScPushReply(*push, answer.get(), nullptr); }));
  EXPECT_FALSE(NextOf(origin_, 0x63).empty());

  main_.Run([&] { proxy_->GetRoomLogic()->SetUDTVersion(1); });
  const std::vector<RoomServerEntry> target = {{net_test::LoopbackAddress(), target_.port(), 0, 0}};
  ASSERT_TRUE(main_.Get([&] { return proxy_->RoomRedirect(77, target, ability_.get(), key_); }));
  EXPECT_FALSE(main_.Get([&] { return proxy_->RoomRedirect(77, target, ability_.get(), key_); }))
      << "one redirect at a time";
  EXPECT_EQ(main_.Get([&] { return proxy_->GetRoomState(); }), kRoomStateIdle)
      << "no state while the room moves";
  PbRequest enter;
  ASSERT_TRUE(room_test::ParsePbFrame(target_.Receive(), &enter));
  ASSERT_EQ(enter.sub_command(), 0x109u);
  EXPECT_EQ(ability_->utf16_text, u"kept") << "the saved text goes with the redirect's enter";
  EXPECT_EQ(owner_->filled, 1) << "the session's enter parameters";
  room_test::PbFields enter_fields;
  ASSERT_TRUE(room_test::ParsePb(enter.body.bytes.at(1), &enter_fields));
  EXPECT_EQ(enter_fields.varints.at(6), 5u) << "the session's request kind";
  ASSERT_TRUE(target_.Send(EnterReplyFrame(enter.sequence(), 555)));
  ASSERT_TRUE(WaitFor([&] {
    return main_.Get([&] { return proxy_->GetRedirectRoomLogic()->GetRoomState(); }) ==
           kRoomStateInRoom;
  }));

  // The new room takes the frame version of the old, and the audio logic watches its stream.
  EXPECT_EQ(main_.Get([&] { return proxy_->GetRedirectRoomLogic()->GetUDTVersion(); }), 1);
  EXPECT_EQ(main_.Get([&] { return owner_->check; }), "400/3");

  // Both rooms carry the voice while the new one is in and the old one has not left.
  ASSERT_TRUE(Voice());
  EXPECT_FALSE(NextOf(origin_, 0x17).empty());
  EXPECT_FALSE(NextOf(target_, 0x17).empty());

  // 100 ms after the success the old room leaves for the redirect (reason 3), which sends
  // nothing to its server; 100 ms later the new room takes its place.
  main_.Advance(100);
  EXPECT_EQ(main_.Get([&] { return proxy_->GetRoomLogic()->GetRoomState(); }), kRoomStateIdle);
  EXPECT_TRUE(NextOf(origin_, 0x11, 200).empty()) << "no quit command";
  main_.Advance(100);
  ASSERT_TRUE(main_.Get([&] { return !proxy_->GetRedirectRoomLogic(); }));

  // Now the new room alone.
  ASSERT_TRUE(Voice());
  EXPECT_FALSE(NextOf(target_, 0x17).empty());
  EXPECT_TRUE(NextOf(origin_, 0x17, 200).empty());
  EXPECT_EQ(main_.Get([&] { return proxy_->GetRoomState(); }), kRoomStateInRoom);
  EXPECT_EQ(session_->States(), (std::vector<std::string>{"0>1", "1>3"}))
      << "the session never sees the old room leave";
}

TEST_F(ProxyTest, RedirectWithoutEnterParametersSendsNothingAndEnds) {
  auto saved = MakeRef<tagZUNAbilityOption>();
  ASSERT_TRUE(main_.Get([&] { return proxy_->SaveZUNAbilityOption(saved.get(), nullptr); }));
  EnterOrigin();
  owner_->fill_ok = false;
  const std::vector<RoomServerEntry> target = {{net_test::LoopbackAddress(), target_.port(), 0, 0}};
  ASSERT_TRUE(main_.Get([&] { return proxy_->RoomRedirect(77, target, ability_.get(), key_); }));
  EXPECT_TRUE(target_.Receive(200).empty()) << "no enter command";
  // The redirect room is set idle and dropped 100 ms later, with the time-out code.
  main_.Advance(100);
  EXPECT_TRUE(main_.Get([&] { return !proxy_->GetRedirectRoomLogic(); }));
  std::lock_guard<std::mutex> hold(session_->mutex_);
  EXPECT_EQ(session_->redirect_codes,
            (std::vector<uint32_t>{CZUNRoomLogicProxy::kRedirectTimedOut}));
}

// A hello of a redirect room that nobody hears marks the redirect, until the redirect room's
// first round trip has been heard.
TEST_F(ProxyTest, AHelloOfTheRedirectRoomWithoutASessionMarksTheRedirect) {
  const std::vector<RoomServerEntry> target = {{net_test::LoopbackAddress(), target_.port(), 0, 0}};
  main_.Run([&] {
    // Without an ability option the redirect room is made but asks nothing yet.
    ASSERT_TRUE(proxy_->RoomRedirect(77, target, nullptr, key_));
    AVScopePtr<CZUNRoomLogic> current = proxy_->GetRoomLogic();
    AVScopePtr<CZUNRoomLogic> redirect = proxy_->GetRedirectRoomLogic();
    ASSERT_TRUE(current && redirect);
    AVScopePtr<IZUNRoomSink> events = redirect->sink();
    Cs0x115_0x116::tagDataSend hello;
    events->OnHelloStat(redirect.get(), &hello);
    EXPECT_EQ(session_->hellos, 1) << "a session hears every hello";
    EXPECT_EQ(proxy_->redirect_status(), 0u);

    proxy_->ClearRoomSink();
    events->OnHelloStat(current.get(), &hello);
    EXPECT_EQ(proxy_->redirect_status(), 0u) << "the current room's hello marks nothing";
    events->OnHelloStat(redirect.get(), &hello);
    EXPECT_EQ(proxy_->redirect_status(), 1u);
    EXPECT_EQ(session_->hellos, 1);
  });
}

TEST_F(ProxyTest, CloseWhileIdleAnswersAtOnceAndVoiceWithoutARoomIsRefused) {
  class QuitRecorder final : public IZUNRoomQuitCallback {
   public:
    void OnQuitResult(int32_t result, tagCsCmdDataReply* reply) override {
      last = result;
      had_reply = reply != nullptr;
    }
    int32_t last = 99;
    bool had_reply = true;
  };
  auto quit = MakeRef<QuitRecorder>();
  EXPECT_FALSE(Voice()) << "nobody took the packet";
  auto push = MakeRef<tagScPushPacketRecv>();
  auto answer = MakeRef<tagScPushDataReply>();
  EXPECT_FALSE(main_.Get([&] { return proxy_->SendScPushReply(*push, answer.get(), nullptr); }))
      << "no room is in";
  main_.Run([&] { proxy_->Close(7, quit.get()); });
  EXPECT_EQ(quit->last, 7);
  EXPECT_FALSE(quit->had_reply);
}

}  // namespace
