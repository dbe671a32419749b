// Entering, leaving and being kicked out, over and over, against the loopback room server on
// UDP and TCP: every round ends with no connection, thread or socket left behind. Run under
// ASan and TSan.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "net/socket/socket_api.h"
#include "net/support/raw_socket.h"
#include "room/connection/network_impl.h"
#include "room/logic/room_logic_proxy.h"
#include "room/support/room_callbacks.h"
#include "room/support/room_server_client.h"
#include "room/support/room_task_thread.h"
#include "room/wire/sdk_env.h"
#include "support/wait_for.h"

namespace {
using room_test::EnterResult;
using room_test::PlainOwner;
using room_test::RoomTaskThread;

class Session final : public IZUNRoomSink {
 public:
  void OnStateChanged(CZUNRoomLogic*, uint32_t, uint32_t new_state) override { state = new_state; }
  void OnServerKickOut(CZUNRoomLogic*, uint8_t) override { ++kicks; }
  void OnUserJoin(CZUNRoomLogic*, const UserInfoList&) override { ++joins; }
  std::atomic<uint32_t> state{0};
  std::atomic<int> kicks{0};
  std::atomic<int> joins{0};
};

class Left final : public IZUNRoomQuitCallback {
 public:
  void OnQuitResult(int32_t r, tagCsCmdDataReply*) override {
    // The result is stored before the count is raised, because the test waits for the count and
    // then reads the result.
    result = r;
    ++count;
  }
  std::atomic<int32_t> result{99};
  std::atomic<int> count{0};
};

TEST(RoomThreadedTest, RepeatedEnterExitAndKickLeaveNothingBehind) {
  if (auto why = room_test::RoomServerUnavailable()) GTEST_SKIP() << *why;
  room_test::RoomServerControl control;
  const auto [udp_port, tcp_port] = control.Open("threaded");
  ASSERT_NE(udp_port, 0);
  RoomTaskThread main;
  const std::vector<uint8_t> key = {'t', 'h', 'r', 'e', 'a', 'd'};
  // The count is taken once, before the first round, so a socket left open in any round also shows
  // in the rounds after it.
  const int64_t sockets_before = kybsocket_opencount();
  // Even rounds use UDP and odd ones TCP, and rounds 2 and 5 end in a kick. Six rounds therefore
  // cover both ways of leaving on both transports.
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const uint64_t uin = 0x5500000000000000ull + static_cast<uint64_t>(round);
    ZUNAPI_SetSDKEnv(1400, uin, 3, 4);
    const bool tcp = round % 2 == 1;
    // The port and the flag after it must agree: 0 goes with the UDP port and 1 with the TCP port.
    const std::vector<RoomServerEntry> servers = {
        {net_test::LoopbackAddress(), tcp ? tcp_port : udp_port, static_cast<uint8_t>(tcp), 0}};
    auto session = MakeRef<Session>();
    auto owner = MakeRef<PlainOwner>();
    auto entered = MakeRef<EnterResult>();
    auto left = MakeRef<Left>();
    auto ability = MakeRef<tagZUNAbilityOption>();
    AVScopePtr<CZUNRoomLogicProxy> proxy;
    main.Run([&] {
      proxy = MakeRef<CZUNRoomLogicProxy>(main.room_task(), uin);
      ASSERT_TRUE(proxy->Create(900, servers, key, owner.get(), session.get()));
      // This reference lives only inside the lambda, so it doesn't keep the logic alive when the
      // proxy releases it at the end of the round.
      AVScopePtr<CZUNRoomLogic> logic = proxy->GetRoomLogic();
      logic->SetRoomState(kRoomStateEntering);
      ASSERT_TRUE(logic->Request(ability.get(), entered.get(), 3, 0));
    });
    // Waiting for any answer, not just ok, lets a refused enter show its code in the next check
    // instead of a timeout.
    ASSERT_TRUE(WaitFor([&] { return entered->count == 1; }));
    ASSERT_EQ(entered->result, kCsCmdResultOk);
    // There is no wait here, so the state change has to reach the sink no later than the enter
    // result.
    ASSERT_EQ(session->state, kRoomStateInRoom);
    main.Run([&] {
      proxy->StartHello();
      proxy->GetRoomLogic()->SetFetchTimer(20000, 3);
    });
    // The member fetch brings this client itself.
    ASSERT_TRUE(WaitFor([&] { return session->joins >= 1; }));
    main.Advance(2000);
    if (round % 3 == 2) {
      Json::Value kick;
      kick["op"] = "kick";
      kick["uin"] = Json::UInt64(uin);
      kick["client_type"] = 3;
      ASSERT_TRUE(control.Command(kick)["ok"].asBool());
      ASSERT_TRUE(WaitFor([&] { return session->kicks == 1; }));
      // The layers above leave a room they were kicked out of without a word.
      main.Run([&] { proxy->Close(2, left.get()); });
      // The result is read without waiting: closing with 2 must call back before Close's task
      // ends, with the no-reply code. Closing with 1 is answered later, hence the wait in the
      // other branch.
      EXPECT_EQ(left->result, kCsCmdResultNoReply);
    } else {
      main.Run([&] { proxy->Close(1, left.get()); });
      ASSERT_TRUE(WaitFor([&] { return left->count == 1; }));
      EXPECT_EQ(left->result, kCsCmdResultOk);
    }
    // Both ways of leaving must have set the idle state by the time the quit callback has run.
    EXPECT_EQ(session->state, kRoomStateIdle);
    main.Run([&] {
      // The sink is detached before the logics are released and the proxy is dropped, all on the
      // room's task thread.
      proxy->ClearRoomSink();
      proxy->ReleaseRoomLogics();
      proxy.reset();
    });
    // A connection that stays alive ends the test here, so later rounds don't run on top of it.
    // The socket check below only records a failure and lets the loop go on.
    ASSERT_TRUE(main.RunUntil([] { return NetworkImpl::LiveCount() == 0; }))
        << "a connection and its thread were left behind";
    EXPECT_TRUE(main.RunUntil([&] { return kybsocket_opencount() == sockets_before; }))
        << kybsocket_opencount() - sockets_before << " sockets were left open";
  }
}

}  // namespace
