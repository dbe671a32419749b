// The server's pushes reaching the room logic through the loopback room server: a packet cut
// into parts pushed out of order is joined and read, and a member change is merged.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "net/support/raw_socket.h"
#include "room/connection/network_impl.h"
#include "room/logic/room_logic.h"
#include "room/support/frame_bytes.h"
#include "room/support/room_callbacks.h"
#include "room/support/room_server_client.h"
#include "room/support/room_task_thread.h"
#include "room/wire/sdk_env.h"
#include "support/wait_for.h"

namespace {
using room_test::EnterResult;
using room_test::PlainOwner;
using room_test::RoomTaskThread;

// Both ids need more than 32 bits: cut to 32 they would read 1 and 2, so the member checks below
// also show that the full number survives the wire.
constexpr uint64_t kSelf = 0x6600000000000001ull;
constexpr uint64_t kOther = 0x6600000000000002ull;

class Session final : public IZUNRoomSink {
 public:
  // The fields are atomic because the test body polls them in WaitFor while the callbacks write
  // them. kick_type starts at -1, which no uint8_t can equal, so even a kick of type 0 would show
  // up as a change.
  void OnServerKickOut(CZUNRoomLogic*, uint8_t type) override { kick_type = type; }
  void OnUserJoin(CZUNRoomLogic*, const UserInfoList& members) override {
    for (const auto& m : members) {
      // The flag ignores the client's own entry, which may be announced as a join too, and it is
      // never set back.
      if (m.uin == kOther) other_joined = true;
    }
  }
  std::atomic<int> kick_type{-1};
  std::atomic<bool> other_joined{false};
};

// The control commands are JSON, so a binary frame goes into them as text: two digits per byte,
// high half first, for example 0x62 becomes "62". Empty input gives an empty string.
std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text.push_back(digits[b >> 4]);
    text.push_back(digits[b & 15]);
  }
  return text;
}

TEST(RoomPushesTest, ShuffledMergedPacketIsJoinedAndMemberChangesMerge) {
  if (auto why = room_test::RoomServerUnavailable()) GTEST_SKIP() << *why;
  room_test::RoomServerControl control;
  // The name given here is what the request log carries in its "server" field, and the filters
  // below match on it.
  const auto [udp_port, tcp_port] = control.Open("pushes");
  RoomTaskThread main;
  ZUNAPI_SetSDKEnv(1400, kSelf, 3, 4);
  auto session = MakeRef<Session>();
  auto owner = MakeRef<PlainOwner>();
  auto entered = MakeRef<EnterResult>();
  auto ability = MakeRef<tagZUNAbilityOption>();
  AVScopePtr<CZUNRoomLogic> logic;
  const std::vector<RoomServerEntry> servers = {{net_test::LoopbackAddress(), udp_port, 0, 0}};
  const std::vector<uint8_t> key = {'p', 'u', 's', 'h'};
  // A failed ASSERT inside this lambda leaves only the lambda. The test body goes on, and the wait
  // for the enter result then ends it.
  main.Run([&] {
    logic = MakeRef<CZUNRoomLogic>(main.room_task(), kSelf);
    ASSERT_TRUE(logic->Create(901, servers, key, owner.get(), session.get()));
    logic->SetRoomState(kRoomStateEntering);
    ASSERT_TRUE(logic->Request(ability.get(), entered.get(), 3, 0));
  });
  // Only the ok code satisfies this wait, so a refused enter shows up as a timeout here.
  ASSERT_TRUE(WaitFor([&] { return entered->result == kCsCmdResultOk; }));
  main.Run([&] { logic->SetFetchTimer(20000, 3); });
  ASSERT_TRUE(WaitFor([&] { return logic->GetMemberCount() == 1; }));
  ZUNMemberInfo member;
  EXPECT_TRUE(main.Get([&] { return logic->GetUserInfo(kSelf, &member); }));
  EXPECT_EQ(member.uin, kSelf);
  // The other account must be unknown now, or its join further down would prove nothing.
  EXPECT_FALSE(main.Get([&] { return logic->GetUserInfo(kOther, &member); }));
  // A fetch on request, besides the timer's.
  auto fetches = [&] {
    // The whole log is counted afresh on each call, so the result is a running total and has to be
    // compared with an earlier one.
    size_t n = 0;
    for (const Json::Value& request : control.Requests()) {
      if (request["server"].asString() == "pushes" && request["sub"].asUInt() == 0x0B) ++n;
    }
    return n;
  };
  // This baseline is taken after the member count has reached 1, so the fetch that brought this
  // client is already behind it. The match is exact: from a baseline of 1 the wait needs 2, and a
  // jump to 3 would fail.
  const size_t fetched = fetches();
  main.Run([&] { logic->FetchAllUserInfo(); });
  EXPECT_TRUE(WaitFor([&] { return fetches() == fetched + 1; }));

  // A kick-out push, cut into three parts that come as 3, 1, 2.
  std::vector<uint8_t> body;
  room_test::Put32(body, 0);
  room_test::Put16(body, 0);
  // The 5 is the only value in the body that isn't zero, and it is the type the sink must report.
  // A reader at the wrong offset would give another number.
  body.push_back(5);
  room_test::Put32(body, 0);
  const uint32_t room_id = main.Get([&] { return logic->GetRoomID(); });
  const auto inner = room_test::PushFrame(700, 0x62, kSelf, room_id, body);
  Json::Value merged;
  merged["op"] = "push_merged";
  // The cast picks Json's unsigned 64-bit constructor, which keeps the whole id.
  merged["uin"] = Json::UInt64(kSelf);
  merged["hex"] = Hex(inner);
  merged["parts"] = 3;
  merged["sequence"] = 9;
  // Appending to a null Json value turns it into an array. With 3, 1, 2 no part arrives at its own
  // place, so joining by arrival order would give a broken frame.
  for (int index : {3, 1, 2}) merged["order"].append(index);
  ASSERT_TRUE(control.Command(merged)["ok"].asBool());
  // The ok above answers the command, while this waits for the effect. Type 5 can only appear once
  // all three parts have been put in order and read as one packet.
  ASSERT_TRUE(WaitFor([&] { return session->kick_type == 5; }));

  // Another member joins through a member-change push.
  Json::Value change;
  change["op"] = "push_member_change";
  change["uin"] = Json::UInt64(kSelf);
  change["operation"] = 1;
  change["about"] = Json::UInt64(kOther);
  ASSERT_TRUE(control.Command(change)["ok"].asBool());
  ASSERT_TRUE(WaitFor([&] { return session->other_joined.load(); }));
  // One member came from the fetch and one from the push. If the push replaced the list instead of
  // being merged into it, the count would be 1. It also shows that the logic still handles pushes
  // after the kick-out.
  EXPECT_EQ(logic->GetMemberCount(), 2u);

  // The logic is cleared and its last reference here dropped on the room's task thread, while the
  // sink and owner are still alive. Only then can the count of live connections be expected to
  // fall to zero.
  main.Run([&] {
    logic->Clear();
    logic.reset();
  });
  EXPECT_TRUE(main.RunUntil([] { return NetworkImpl::LiveCount() == 0; }));
}

class TeamRecorder final : public IZUNSettingCallback {
 public:
  void OnSettingResult(int32_t r, tagCsCmdDataReply*, uint32_t team) override {
    // The value is stored before the result because the test waits on the result and then reads
    // the value. Swapped, the test could read the initial 0.
    value = team;
    result = r;
  }
  // 99 stands for no answer yet.
  std::atomic<int32_t> result{99};
  std::atomic<uint32_t> value{0};
};

// A session whose role is 10 times the room type plus 5; its own room type is 2.
class AudioModeOwner final : public IZUNRoomOwner {
 public:
  uint32_t GetRoomType() override { return 2; }
  bool GetAudioMode(uint32_t room_type, uint32_t* mode) override {
    *mode = room_type * 10 + 5;
    return true;
  }
};

TEST(RoomPushesTest, TeamIdAndThePositionAtTheOriginReachTheServer) {
  if (auto why = room_test::RoomServerUnavailable()) GTEST_SKIP() << *why;
  room_test::RoomServerControl control;
  const auto [udp_port, tcp_port] = control.Open("settings");
  RoomTaskThread main;
  constexpr uint64_t kUin = 0x6600000000000011ull;
  ZUNAPI_SetSDKEnv(1400, kUin, 3, 4);
  auto session = MakeRef<Session>();
  auto owner = MakeRef<AudioModeOwner>();
  auto entered = MakeRef<EnterResult>();
  auto team = MakeRef<TeamRecorder>();
  auto ability = MakeRef<tagZUNAbilityOption>();
  AVScopePtr<CZUNRoomLogic> logic;
  const std::vector<RoomServerEntry> servers = {{net_test::LoopbackAddress(), udp_port, 0, 0}};
  const std::vector<uint8_t> key = {'s', 'e', 't'};
  main.Run([&] {
    logic = MakeRef<CZUNRoomLogic>(main.room_task(), kUin);
    ASSERT_TRUE(logic->Create(905, servers, key, owner.get(), session.get()));
    logic->SetRoomState(kRoomStateEntering);
    ASSERT_TRUE(logic->Request(ability.get(), entered.get(), 3, 0));
  });
  ASSERT_TRUE(WaitFor([&] { return entered->result == kCsCmdResultOk; }));
  ASSERT_TRUE(main.Get([&] { return logic->ChangeTeamID(-5, team.get()); }));
  // The callback carries the team as unsigned, so -5 arrives as 4294967291 and the cast turns it
  // back into -5.
  ASSERT_TRUE(WaitFor([&] { return team->result == kCsCmdResultOk; }));
  EXPECT_EQ(static_cast<int32_t>(team->value.load()), -5);

  // The abilities sent again are accepted.
  class AbilityRecorder final : public Cs0x1B9_0x1BA::IZUNChangeAVAbilityCallback {
   public:
    void OnAbilityResult(int32_t r, Cs0x1B9_0x1BA::tagDataReply*) override { result = r; }
    std::atomic<int32_t> result{99};
  };
  // They carry the session's role for the room type asked for, or for its own room type.
  std::vector<uint32_t> roles;
  // Each round waits for its answer before the next request goes out, which fixes the order in the
  // log. The first takes the owner's own room type 2 and gives 2 * 10 + 5 = 25, the second asks
  // for 3 and gives 35.
  for (const uint32_t room_type : {CZUNRoomLogic::kSessionRoomType, 3u}) {
    auto changed = MakeRef<AbilityRecorder>();
    ASSERT_TRUE(
        main.Get([&] { return logic->ChangeAVAbility(ability.get(), room_type, changed.get()); }));
    ASSERT_TRUE(WaitFor([&] { return changed->result == kCsCmdResultOk; }));
  }
  ASSERT_TRUE(WaitFor([&] {
    // The predicate runs many times, so the list must start empty each time. Otherwise a poll that
    // saw one request and a later one that saw two would add up to three, and the size would never
    // be 2.
    roles.clear();
    for (const Json::Value& request : control.Requests()) {
      if (request["server"].asString() == "settings" && request["sub"].asUInt() == 0x1B9) {
        roles.push_back(
            request["body"]["change_ability"]["ability"]["general"]["role_type"].asUInt());
      }
    }
    return roles.size() == 2;
  }));
  EXPECT_EQ(roles, (std::vector<uint32_t>{25, 35}));

  // The server audio route: hear only the two listed accounts.
  class RouteRecorder final : public Cs0x187_0x188::IZUNChangeAudioBlackListCallback {
   public:
    void OnRouteResult(int32_t r, const AudioRouteRecord* route, tagCsCmdDataReply*) override {
      // The caller is told the route that was sent, with the answer.
      if (route) recv_accounts = route->recv_list.size();
      result = r;
    }
    std::atomic<size_t> recv_accounts{0};
    std::atomic<int32_t> result{99};
  };
  auto routed = MakeRef<RouteRecorder>();
  CZUNRoomLogic::AudioRouteRequest route;
  route.recv_type = 3;
  route.recv_accounts = {"123", "456"};
  route.src_account = kUin;
  ASSERT_TRUE(main.Get([&] { return logic->SetServerAudioRoute(route, routed.get()); }));
  ASSERT_TRUE(WaitFor([&] { return routed->result == kCsCmdResultOk; }));
  EXPECT_EQ(routed->recv_accounts, 2u);
  Json::Value sent;
  ASSERT_TRUE(WaitFor([&] {
    for (const Json::Value& request : control.Requests()) {
      if (request["server"].asString() == "settings" && request["sub"].asUInt() == 0x187) {
        // The entry is copied out because the loop's reference ends with the predicate. The first
        // match in the log wins.
        sent = request["body"]["audio_ban_or_on"];
        return true;
      }
    }
    return false;
  }));
  // A recv_type of 3 has to go out as cover_flag 1 and opr_all 0, with the accounts as strings in
  // the order they were given.
  EXPECT_EQ(sent["cover_flag"].asUInt(), 1u);
  EXPECT_EQ(sent["opr_all"].asUInt(), 0u);
  // This has to stop the test on a wrong size, because indexing a non-const Json array past its
  // end would add null entries.
  ASSERT_EQ(sent["recv_list"].size(), 2u);
  EXPECT_EQ(sent["recv_list"][1]["uin"].asString(), "456");

  // The first 500 ms tick reports the position: the origin as (0, 1, 0), no range as 1.
  main.Run([&] { logic->StartHello(); });
  // The timers must be started before the clock is moved, or the step would pass with nothing to
  // fire.
  main.Advance(500);
  Json::Value report;
  EXPECT_TRUE(WaitFor([&] {
    for (const Json::Value& request : control.Requests()) {
      if (request["server"].asString() == "settings" && request["sub"].asUInt() == 0x12B) {
        report = request["body"]["game_report"];
        return true;
      }
    }
    return false;
  }));
  EXPECT_EQ(report["x"].asInt(), 0);
  // A missing Json field reads as 0, so the checks of x and z would pass on an empty report. The
  // ones for y and range prove that it was filled in.
  EXPECT_EQ(report["y"].asInt(), 1);
  EXPECT_EQ(report["z"].asInt(), 0);
  EXPECT_EQ(report["range"].asUInt(), 1u);

  main.Run([&] {
    logic->Clear();
    logic.reset();
  });
  EXPECT_TRUE(main.RunUntil([] { return NetworkImpl::LiveCount() == 0; }));
}

}  // namespace
