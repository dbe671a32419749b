/*
 * Checks the registry that hands UDT speed counters, the RTT estimator, the receiver and the mode
 * flag to their users, and the callback object that sits on top of it. The tests register stack
 * objects and then read or call through the registry, so the outcome shows which object it
 * currently holds. SyncRecorder takes the receiver's place and notes the sync calls that reach it.
 * Time comes from a ManualClock, which makes the expected rates and window ends exact.
 */
#include "net/udt/inside_param.h"

#include <gtest/gtest.h>

#include "net/udt/rate_counter.h"
#include "net/udt/receive/udt_recv_interface.h"
#include "net/udt/send/rtt_estimator.h"
#include "platform/os/clock.h"

namespace {

// Records what the registry forwards to the current receiver.
class SyncRecorder final : public IUDTRecv {
 public:
  int sync_calls = 0;
  int32_t last_main = 0;
  uint64_t paused = 0;

  void Stop() override {}
  void Start() override {}
  void UDTSetRecvRTT(uint32_t) override {}
  void UDTSetRecvParams(const UDTRecvParams*) override {}
  void GetRecvLossInfo(uint32_t*, uint32_t*, uint32_t*, uint32_t*) override {}
  void GetDownPacketRecvInfo(uint32_t*, uint32_t*, uint32_t*, uint32_t*) override {}
  void UDTEnableReGetPkg(bool) override {}
  void SetRoomState(uint32_t) override {}
  bool UDTReceiveNetData(uint32_t, uint64_t, uint32_t, uint16_t, uint8_t, IUDTRawData*,
                         uint32_t) override {
    return true;
  }
  void ClearRecvChn(uint64_t, uint32_t) override {}
  void GetRecvSummary(uint32_t[5]) override {}
  uint32_t GetUinRecvStats(UinRecvStat*, uint32_t) override { return 0; }
  // Keeps just the main difference. The call counter is what tells a dropped call from one that
  // carried 0.
  void SetSyncDiff(uint64_t, int32_t main, int32_t, int32_t) override {
    ++sync_calls;
    last_main = main;
  }
  void PauseSyncAdjust(uint64_t uin) override { paused = uin; }
};

TEST(UdtRegistry, SpeedsAndRttAreZeroUntilRegistered) {
  CUDTInsideParam registry;
  // Starting at 9 makes the zeros below prove that the getters write their outputs even when
  // nothing is registered.
  uint32_t kbps = 9;
  uint32_t pps = 9;
  registry.GetTotalSendSpeed(&kbps, &pps);
  EXPECT_EQ(kbps, 0u);
  EXPECT_EQ(pps, 0u);
  registry.GetTotalVideoRecvSpeed2(&kbps, &pps);
  EXPECT_EQ(kbps, 0u);
  EXPECT_EQ(registry.GetRTT(), 0u);

  ManualClock manual(5000);
  const ClockTickCount ticks(manual);
  UDTRateCounter counter(10, UdtClock(ticks));
  registry.RegisterCounter(UdtSpeed::kTotalSend, &counter);
  // The bytes are added after registration, so the registry has to read the live counter. 1280
  // bytes are 10240 bits, or 10 units of 1024 bits, in 100 ms: that gives 100 a second, and one
  // packet in 100 ms gives 10 packets a second.
  counter.Add(1280);
  manual.Advance(100);
  registry.GetTotalSendSpeed(&kbps, &pps);
  EXPECT_EQ(kbps, 100u);
  EXPECT_EQ(pps, 10u);

  CZUNRTT rtt;
  rtt.AddRTT(80);
  registry.RegisterRTT(&rtt);
  EXPECT_EQ(registry.GetRTT(), 80u);
}

TEST(UdtRegistry, OnlyTheOwnerWithdrawsARegistration) {
  // A room network replaced by a redirect stops after its successor has registered.
  CUDTInsideParam registry;
  UDTRateCounter old_counter;
  UDTRateCounter new_counter;
  CZUNRTT old_rtt;
  CZUNRTT new_rtt;
  new_rtt.AddRTT(60);
  SyncRecorder old_receiver;
  SyncRecorder new_receiver;
  registry.RegisterCounter(UdtSpeed::kAudioRecv, &old_counter);
  registry.RegisterRTT(&old_rtt);
  registry.RegisterReceiver(&old_receiver);
  registry.RegisterCounter(UdtSpeed::kAudioRecv, &new_counter);
  registry.RegisterRTT(&new_rtt);
  registry.RegisterReceiver(&new_receiver);
  // The old owner withdraws after the new one has registered, so the pointer passed in must be
  // compared with the one held. Clearing the slot regardless would turn the RTT of 60 into 0 and
  // lose the sync call meant for new_receiver.
  registry.UnregisterCounter(UdtSpeed::kAudioRecv, &old_counter);
  registry.UnregisterRTT(&old_rtt);
  registry.UnregisterReceiver(&old_receiver);

  EXPECT_EQ(registry.GetRTT(), 60u);
  registry.SetSyncDiff(7, 300, 0, 0);
  EXPECT_EQ(new_receiver.sync_calls, 1);
  EXPECT_EQ(old_receiver.sync_calls, 0);
  registry.PauseSyncAdjust(7);
  EXPECT_EQ(new_receiver.paused, 7u);

  registry.UnregisterReceiver(&new_receiver);
  registry.SetSyncDiff(7, 0, 0, 0);  // nothing registered: dropped
  EXPECT_EQ(new_receiver.sync_calls, 1);
}

TEST(UdtRegistry, ModeFlagFollowsModeBitsAndLoss) {
  CUDTInsideParam registry;
  EXPECT_FALSE(registry.GetUDTModeFlag());
  registry.SetUDTMode(1);
  EXPECT_TRUE(registry.GetUDTModeFlag());
  registry.SetLossSeen();
  EXPECT_FALSE(registry.GetUDTModeFlag());
  // The remembered loss switches the flag off under mode 1, but it does not hold back mode 4.
  registry.SetUDTMode(4);
  EXPECT_TRUE(registry.GetUDTModeFlag());
  registry.ClearUDTMode();
  EXPECT_FALSE(registry.GetUDTModeFlag());
  registry.SetUDTMode(1);
  EXPECT_TRUE(registry.GetUDTModeFlag());  // clearing also forgot the loss
}

TEST(UdtRegistry, SkipTablesAreSearchedFromTheEnd) {
  CUDTInsideParam registry;
  const UDTSkipEntry table[] = {{100, 1, 2}, {300, 3, 4}, {600, 5, 6}};
  // The last argument picks the table: 1 fills the one searched with true. The table searched with
  // false stays empty, which is why the final lookup fails.
  registry.SetSkipInfoTable(table, 3, 1);
  registry.SetSkipInfoTable(nullptr, 3, 0);  // ignored
  UDTSkipEntry found;
  // Going back from 600, the first entry below 500 is 300; a search from the front would stop at
  // 100. The comparison is strict, so a limit of 100 finds nothing.
  EXPECT_TRUE(registry.FindSkipEntryBelow(true, 500, &found));
  EXPECT_EQ(found.data_len_ms, 300u);
  EXPECT_FALSE(registry.FindSkipEntryBelow(true, 100, &found));
  EXPECT_FALSE(registry.FindSkipEntryBelow(false, 500, &found));
}

TEST(UdtParamCallback, AveragesLossOverWindowsOfASecond) {
  CUDTInsideParam registry;
  ManualClock manual(10000);
  CZUNInsideParam callback(registry, manual);
  // Constructing the callback is enough to register it.
  EXPECT_EQ(registry.callback(), &callback);
  EXPECT_TRUE(callback.GetUDTModeFlag() == registry.GetUDTModeFlag());

  callback.OnSetLostRateBeforeArq(100, 50, 45, 5);
  callback.OnSetLostRateBeforeArq(300, 70, 60, 10);
  uint32_t total = 0, real = 0, resend = 0;
  // The first read closes a window at once, without any time having passed. Means are cut to whole
  // numbers: (45 + 60) / 2 gives 52 and (5 + 10) / 2 gives 7.
  EXPECT_EQ(callback.GetLostRateBeforeArq(&total, &real, &resend), 200u);
  EXPECT_EQ(total, 60u);
  EXPECT_EQ(real, 52u);
  EXPECT_EQ(resend, 7u);

  // Within a second the last window's means come again.
  callback.OnSetLostRateBeforeArq(1000, 10, 10, 0);
  // One millisecond short of the window's end the new sample of 1000 must stay hidden; at exactly
  // 1000 ms it replaces the old mean.
  manual.Advance(999);
  EXPECT_EQ(callback.GetLostRateBeforeArq(&total, &real, &resend), 200u);
  manual.Advance(1);
  EXPECT_EQ(callback.GetLostRateBeforeArq(&total, &real, &resend), 1000u);
  EXPECT_EQ(total, 10u);
  // No samples: the window stays open.
  manual.Advance(5000);
  EXPECT_EQ(callback.GetLostRateBeforeArq(&total, &real, &resend), 1000u);

  callback.AddDataLen(40);
  callback.AddDataLen(60);
  uint32_t sum = 0, count = 0;
  // Taking the totals also resets them, so the second call reports a count of 0.
  callback.TakeDataLen(&sum, &count);
  EXPECT_EQ(sum, 100u);
  EXPECT_EQ(count, 2u);
  callback.TakeDataLen(&sum, &count);
  EXPECT_EQ(count, 0u);
}

}  // namespace
