// The receiver's own thread takes packets while the room network's threads hand them in and
// read the statistics at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "net/udt/inside_param.h"
#include "net/udt/receive/packet_info.h"
#include "net/udt/receive/udt_recv.h"
#include "net/udt/udt_clock.h"
#include "platform/os/clock.h"
#include "recv_harness.h"

namespace {

// OnUDTRecvData runs off the test thread while the test polls delivered, so the count has to be
// atomic. Relaxed order is enough, because the count publishes no other data.
class CountingSink final : public IUDTRecvEventCallBack {
 public:
  void OnUDTRecvData(IUDTRawData*, uint32_t* out) override {
    delivered.fetch_add(1, std::memory_order_relaxed);
    *out = 0;
  }
  uint32_t SendUDTResendRequest(int16_t, std::span<const ResendReqEntry>, uint64_t,
                                uint64_t) override {
    return 1;
  }
  uint32_t GetUDTDataInfo(IUDTRawData* packet, UDTPkgInfo* info) override {
    return ReadStreamHeaderInfo(packet, info);
  }
  uint32_t OnUDTRecvNoPacket(uint64_t, uint8_t) override { return 0; }

  std::atomic<uint32_t> delivered{0};
};

TEST(UdtRecvThreaded, PacketsAndStatisticsFromOtherThreads) {
  const ClockTickCount ticks(SystemClock());
  CUDTInsideParam registry;
  CountingSink sink;
  CZUNUdtRecv recv(&sink, UdtClock(ticks), &registry);
  UDTRecvParams quick;  // output at once, so that the test waits only for the thread
  quick.TimelineDeltaMax = 6000;
  quick.TimelineDelta = 20;
  quick.Mode = 1;
  quick.OutDelay = 1;
  quick.ResendCtrl = 0xFFFF;
  quick.BufExWaitFactor = 0xFFFFFFFF;
  quick.BufStepFactor = 0xFFFF;
  recv.UDTSetRecvParams(&quick);
  recv.UDTSetRecvParams(&quick);
  recv.Start();
  recv.SetRoomState(3);
  constexpr uint32_t kPackets = 400;
  std::thread network([&] {
    const uint32_t start = static_cast<uint32_t>(SystemClock().NowMs());
    for (uint32_t s = 1; s <= kPackets; ++s) {
      udtsim::MediaPacket m;
      // The remainder spreads the packets over uins 5, 6 and 7 (s = 1 gives 6, s = 3 gives 5),
      // which is why the test waits for three channels.
      m.uin = 5 + s % 3;
      m.seq = s;
      m.frame_seq = s;
      m.media_ts = start;  // due at once
      auto raw = udtsim::RawFor(m);
      recv.UDTReceiveNetData(m.seq, m.uin, m.frame_seq, 0, 1, raw.get(), 80);
      registry.SetSyncDiff(m.uin, 300, 0, 0);
    }
  });
  UinRecvStat stats[8];
  uint32_t summary[5];
  uint32_t a, b, c, d;
  // The deadline turns lost packets into failed expectations instead of a test that hangs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  uint32_t channels = 0;
  // channels holds the reading of the previous pass, so the loop ends only once all packets are
  // delivered and a reading has shown all three channels. The readers run on each pass to overlap
  // with the packets coming in.
  while ((sink.delivered.load() < kPackets || channels < 3) &&
         std::chrono::steady_clock::now() < deadline) {
    channels = recv.GetUinRecvStats(stats, 8);
    recv.GetRecvSummary(summary);
    recv.GetRecvLossInfo(&a, &b, &c, &d);
    recv.GetDownPacketRecvInfo(&a, &b, &c, &d);
    std::this_thread::yield();
  }
  // A std::thread must be joined before it is destroyed, and its lambda uses recv and registry by
  // reference, so they have to outlive it.
  network.join();
  EXPECT_EQ(sink.delivered.load(), kPackets);
  EXPECT_EQ(channels, 3u);
  recv.Stop();
  // A stopped receiver reports no channels, although three were counted just before.
  EXPECT_EQ(recv.GetUinRecvStats(stats, 8), 0u);
}

// Stop gives the receive calls that are under way time to finish before it joins the thread.
TEST(UdtRecvThreaded, StopPausesBeforeTheThreadIsJoined) {
  const ClockTickCount ticks(SystemClock());
  CUDTInsideParam registry;
  CountingSink sink;
  CZUNUdtRecv recv(&sink, UdtClock(ticks), &registry);
  recv.Start();
  const uint64_t before = SystemClock().NowMs();
  recv.Stop();
  // Only a lower bound is checked, since a busy machine can make Stop take longer.
  EXPECT_GE(SystemClock().NowMs() - before, uint64_t{CZUNUdtRecv::kStopPauseMs});
}

}  // namespace
