#include <gtest/gtest.h>

#include "net/udt/receive/udt_recv.h"
#include "recv_harness.h"

namespace {

using udtsim::MediaPacket;
using udtsim::RecvHarness;

constexpr uint64_t kUin = 7;
constexpr uint32_t kFirstTs = 500000;

// An audio sender whose packets arrive with a constant delay, one every 20 ms.
struct SteadySender {
  explicit SteadySender(RecvHarness& h) : h(h) {}

  void Run(uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) {
      if (elapsed % 20 == 0 && sending) {
        MediaPacket m;
        m.uin = kUin;
        m.seq = ++seq;
        m.frame_seq = seq;
        m.media_ts = kFirstTs + elapsed + ts_jump;
        h.Receive(m);
      }
      ++elapsed;
      h.Run(1);
    }
  }
  uint32_t TimelineOut() const { return h.recv.FindInfoForTest(kUin)->TimelineOut; }
  uint32_t Buffered() const {
    const stUinDataInfo* info = h.recv.FindInfoForTest(kUin);
    return std::max(info->maxMeTS, info->TimelineOut) - info->TimelineOut;
  }
  // How far the timeline moves per millisecond over `ms`.
  double Rate(uint32_t ms) {
    const uint32_t before = TimelineOut();
    Run(ms);
    return static_cast<double>(TimelineOut() - before) / ms;
  }

  RecvHarness& h;
  uint32_t elapsed = 0;
  uint32_t seq = 0;
  uint32_t ts_jump = 0;
  bool sending = true;
};

TEST(UdtRecvTimeline, RunsSlowerFasterOrAtRealTimeToHoldItsTarget) {
  RecvHarness h;
  h.recv.SetRoomState(3);
  SteadySender sender(h);
  sender.Run(700);  // output starts after 500 ms with about that much buffered
  ASSERT_NE(sender.TimelineOut(), 0u);
  // Less than the target of 1000 ms: 1/8 slower (a 20 ms step gives back 2 ms).
  ASSERT_LT(sender.Buffered(), 1000u);
  EXPECT_NEAR(sender.Rate(2000), 0.9, 0.01);
  sender.Run(6000);
  ASSERT_GE(sender.Buffered(), 960u);
  // Between the target and the target plus its margin (300 ms): real time.
  sender.Run(100);
  EXPECT_NEAR(sender.Rate(2000), 1.0, 0.001);
  EXPECT_EQ(h.recv.FindInfoForTest(kUin)->Target, 1000u);
  // A smaller target leaves too much buffered: 1/12 faster (1 ms per 20 ms step).
  UDTRecvParams p = udtsim::DefaultParams();
  p.TimelineDelta = 500;
  h.recv.UDTSetRecvParams(&p);
  EXPECT_NEAR(sender.Rate(1000), 1.05, 0.01);
}

TEST(UdtRecvTimeline, JumpsOverALongSilenceToTheNextQueuedPacket) {
  RecvHarness h;
  h.recv.SetRoomState(3);
  SteadySender sender(h);
  sender.Run(3000);
  sender.sending = false;
  sender.Run(3000);  // the buffer runs dry: more than 50 empty steps
  ASSERT_EQ(sender.Buffered(), 0u);
  sender.ts_jump = 20000;  // the sender comes back 20 s later in its own time
  sender.sending = true;
  sender.Run(100);
  const stUinDataInfo* info = h.recv.FindInfoForTest(kUin);
  EXPECT_GE(info->TimelineOut, kFirstTs + 20000 + 6000);
  EXPECT_FALSE(h.sink.delivered.empty());
  EXPECT_GE(h.sink.delivered.back().media_ts, kFirstTs + 20000 + 6000);
}

TEST(UdtRecvTimeline, SwitchingToLowDelayCutsTheBufferToTheMaximum) {
  RecvHarness h;
  h.recv.SetRoomState(3);
  SteadySender sender(h);
  sender.Run(2000);
  h.recv.SetRoomState(0);  // the timeline stands while packets keep coming
  sender.Run(8000);
  ASSERT_GT(sender.Buffered(), 8000u);
  const UDTRecvParams p = udtsim::DefaultParams(/*low delay*/ 1);
  h.recv.UDTSetRecvParams(&p);
  h.Run(10);
  const stUinDataInfo* info = h.recv.FindInfoForTest(kUin);
  EXPECT_EQ(info->TimelineOut, info->maxMeTS - 6000);
}

TEST(UdtRecvTimeline, RejectsOneFarOutlierAsTheDelayMaximum) {
  RecvHarness h;
  SteadySender sender(h);
  sender.Run(200);
  const uint32_t max_before = h.recv.FindInfoForTest(kUin)->TimelineMax;
  MediaPacket late;
  late.uin = kUin;
  late.seq = 500;
  late.media_ts = kFirstTs + sender.elapsed - 3000;  // 3 s late
  h.Receive(late);
  h.Run(10);
  EXPECT_LE(h.recv.FindInfoForTest(kUin)->TimelineMax, max_before + 20);
}

}  // namespace
