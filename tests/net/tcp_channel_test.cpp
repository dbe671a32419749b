// The TCP command channel against a loopback server, on a hand-moved clock.
#include <gtest/gtest.h>

#include <vector>

#include "net/channel/tcp_channel.h"
#include "net/frame_test_support.h"
#include "net/support/raw_socket.h"
#include "net/support/recorders.h"
#include "platform/task/fevent_registry.h"

namespace {
using net_test::ChannelEvent;
using net_test::ChannelRecorder;
using net_test::IoThread;

// One frame of the 2-byte length form from a blocking peer; empty when none came in time.
std::vector<uint8_t> ReadFrame(net_test::RawSocket peer, int timeout_ms = 10000) {
  std::vector<uint8_t> frame(2);
  size_t got = 0;
  auto fill = [&](size_t n) {
    while (got < n && net_test::RawWaitReadable(peer, timeout_ms)) {
      const int r = net_test::RawRecv(peer, frame.data() + got, n - got);
      if (r <= 0) return false;
      got += static_cast<size_t>(r);
    }
    return got == n;
  };
  if (!fill(2)) return {};
  frame.resize(LoadBig(frame.data(), 2));
  if (frame.size() < 2 || !fill(frame.size())) return {};
  return frame;
}

class TcpChannelTest : public testing::Test {
 protected:
  void SetUp() override {
    listener_ = net_test::RawListen(&port_);
    ASSERT_NE(listener_, net_test::kNoRaw);
    io_.Run([&] {
      channel_ = CreateTcpChannel();
      channel_->SetSink(sink_.get());
    });
  }
  void TearDown() override {
    io_.Run([&] { channel_.reset(); });
    net_test::RawClose(server_);
    net_test::RawClose(listener_);
  }
  void Connect() {
    io_.Run([&] { channel_->Connect(net_test::LoopbackAddress(), port_); });
    server_ = net_test::RawAccept(listener_, 10000);
    ASSERT_NE(server_, net_test::kNoRaw);
    ASSERT_TRUE(sink_->WaitFor(ChannelEvent::kConnect, 1));
    ASSERT_TRUE(sink_->Of(ChannelEvent::kConnect)[0].success);
  }
  uint32_t Send(const std::vector<uint8_t>& frame, uint32_t tries, uint32_t interval_ms,
                bool call_timeout) {
    uint32_t id = 0;
    io_.Run([&] { EXPECT_TRUE(channel_->SendData(frame, &id, tries, interval_ms, call_timeout)); });
    return id;
  }
  // Lets the channel's thread run its timers and socket events after the clock moved.
  void Settle() {
    io_.Run([] {});
    io_.Run([] {});
  }
  bool NoFrameArrives() { return !net_test::RawWaitReadable(server_, 100); }

  // Just before a whole second: an interval measured in whole seconds of the clock's reading
  // would end a millisecond after it began.
  ManualClock clock_{1000999};
  IoThread io_{clock_};
  AVScopePtr<ChannelRecorder> sink_ = MakeRef<ChannelRecorder>();
  AVScopePtr<CBIITCPChannel> channel_;
  net_test::RawSocket listener_ = net_test::kNoRaw;
  net_test::RawSocket server_ = net_test::kNoRaw;
  uint16_t port_ = 0;
};

TEST_F(TcpChannelTest, WritesWhatWasQueuedBeforeTheConnectionAndDeliversWholeFrames) {
  EXPECT_EQ(io_.Get([&] { return channel_->GetSocket(); }), kNoSocket);
  const std::vector<uint8_t> early = net_test::ShortPacket(40, 1);
  const uint32_t id = Send(early, 1, 0, false);
  EXPECT_EQ(id, 1u);
  EXPECT_FALSE(io_.Get([&] { return channel_->SendData({}, nullptr, 1, 0, false); }));
  Connect();
  EXPECT_NE(io_.Get([&] { return channel_->GetSocket(); }), kNoSocket);
  EXPECT_EQ(ReadFrame(server_), early);

  std::vector<uint8_t> burst = net_test::ShortPacket(5, 10);
  const std::vector<uint8_t> second = net_test::ShortPacket(700, 20);
  burst.insert(burst.end(), second.begin(), second.end());
  ASSERT_EQ(net_test::RawSend(server_, burst.data(), burst.size()), static_cast<int>(burst.size()));
  ASSERT_TRUE(sink_->WaitFor(ChannelEvent::kRecv, 2));
  EXPECT_EQ(sink_->Of(ChannelEvent::kRecv)[0].bytes, net_test::ShortPacket(5, 10));
  EXPECT_EQ(sink_->Of(ChannelEvent::kRecv)[1].bytes, second);
  EXPECT_EQ(Send(early, 1, 0, false), 2u);
}

TEST_F(TcpChannelTest, TriesAreSpentOncePerWholeSecondOfInterval) {
  Connect();
  const std::vector<uint8_t> quick = net_test::ShortPacket(10, 1);
  const std::vector<uint8_t> slow = net_test::ShortPacket(12, 2);
  // Below a second the interval counts as none: three writes at once, then the time-out.
  const uint32_t quick_id = Send(quick, 3, 500, true);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadFrame(server_), quick) << i;
  ASSERT_TRUE(sink_->WaitFor(ChannelEvent::kTimeOut, 1));
  EXPECT_EQ(sink_->Of(ChannelEvent::kTimeOut)[0].id, quick_id);

  // Two tries 1000 ms apart, the time-out 1000 ms after the last.
  const uint32_t slow_id = Send(slow, 2, 1000, true);
  EXPECT_EQ(ReadFrame(server_), slow);
  clock_.Advance(999);
  Settle();
  EXPECT_TRUE(NoFrameArrives());
  clock_.Advance(1);
  EXPECT_EQ(ReadFrame(server_), slow);
  clock_.Advance(999);
  Settle();
  EXPECT_EQ(sink_->CountOf(ChannelEvent::kTimeOut), 1u);
  clock_.Advance(1);
  ASSERT_TRUE(sink_->WaitFor(ChannelEvent::kTimeOut, 2));
  EXPECT_EQ(sink_->Of(ChannelEvent::kTimeOut)[1].id, slow_id);
  EXPECT_EQ(sink_->Of(ChannelEvent::kTimeOut)[1].reason, 0u);
  EXPECT_TRUE(NoFrameArrives());
}

TEST_F(TcpChannelTest, NoTriesMeansOnlyTheTimeOut) {
  Connect();
  const uint32_t id = Send(net_test::ShortPacket(10, 1), 0, 1000, true);
  ASSERT_TRUE(sink_->WaitFor(ChannelEvent::kTimeOut, 1));
  EXPECT_EQ(sink_->Of(ChannelEvent::kTimeOut)[0].id, id);
  EXPECT_TRUE(NoFrameArrives());
  EXPECT_FALSE(io_.Get([&] { return channel_->CancelSend(id); }));
}

TEST_F(TcpChannelTest, AWaitingSendDoesNotKeepAskingForTheSocket) {
  Connect();
  Send(net_test::ShortPacket(10, 1), 2, 5000, true);
  ASSERT_FALSE(ReadFrame(server_).empty());
  const SocketHandle handle = io_.Get([&] { return channel_->GetSocket(); });
  auto wanted = [&] {
    return io_.Get([&] {
      const FEventEntry* entry =
          fevent_find(io_.task()->registry(), static_cast<KybSocket>(handle));
      return entry ? entry->wanted : 0u;
    });
  };
  // Readable stays; writable is given up once nothing is due.
  EXPECT_TRUE(net_test::Eventually([&] { return (wanted() & kFEventWrite) == 0; }));
  EXPECT_NE(wanted() & kFEventRead, 0u);
}

TEST_F(TcpChannelTest, CancelledSendsAreNeitherWrittenNorReported) {
  const uint32_t id = Send(net_test::ShortPacket(10, 1), 3, 1000, true);
  EXPECT_TRUE(io_.Get([&] { return channel_->CancelSend(id); }));
  EXPECT_FALSE(io_.Get([&] { return channel_->CancelSend(id); }));
  const std::vector<uint8_t> kept = net_test::ShortPacket(11, 2);
  Send(kept, 1, 0, false);
  Connect();
  EXPECT_EQ(ReadFrame(server_), kept);
  Settle();
  EXPECT_EQ(sink_->CountOf(ChannelEvent::kTimeOut), 0u);
}

TEST_F(TcpChannelTest, ForcingTimeOutsReportsFlaggedSendsInOrderAndCloses) {
  Connect();
  // Tries spaced far apart keep them pending after their first write.
  const uint32_t first = Send(net_test::ShortPacket(10, 1), 5, 60000, true);
  Send(net_test::ShortPacket(10, 2), 5, 60000, false);
  const uint32_t third = Send(net_test::ShortPacket(10, 3), 5, 60000, true);
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(ReadFrame(server_).empty());
  io_.Run([&] { channel_->ForceAllTimeOut(7); });
  const std::vector<ChannelEvent> timeouts = sink_->Of(ChannelEvent::kTimeOut);
  ASSERT_EQ(timeouts.size(), 2u);
  EXPECT_EQ(timeouts[0].id, first);
  EXPECT_EQ(timeouts[1].id, third);
  EXPECT_EQ(timeouts[0].reason, 7u);
  EXPECT_TRUE(ReadFrame(server_).empty());  // the connection has ended
  Settle();
  EXPECT_EQ(sink_->CountOf(ChannelEvent::kClose), 0u);

  Send(net_test::ShortPacket(10, 4), 5, 60000, true);
  io_.Run([&] { channel_->ForceAllTimeOut(kSilentTimeOutReason); });
  EXPECT_EQ(sink_->CountOf(ChannelEvent::kTimeOut), 2u);
}

TEST_F(TcpChannelTest, BadAddressesFailAtOnce) {
  io_.Run([&] { channel_->Connect(0, port_); });
  ASSERT_EQ(sink_->CountOf(ChannelEvent::kConnect), 1u);
  io_.Run([&] { channel_->Connect(net_test::LoopbackAddress(), 0); });
  ASSERT_EQ(sink_->CountOf(ChannelEvent::kConnect), 2u);
  for (const ChannelEvent& e : sink_->Of(ChannelEvent::kConnect)) EXPECT_FALSE(e.success);
}

TEST_F(TcpChannelTest, AFrameHeadTheChannelRefusesEndsTheConnection) {
  Connect();
  const uint8_t head[2] = {0, 1};
  ASSERT_EQ(net_test::RawSend(server_, head, 2), 2);
  ASSERT_TRUE(sink_->WaitFor(ChannelEvent::kClose, 1));
  EXPECT_EQ(sink_->CountOf(ChannelEvent::kRecv), 0u);
}

TEST_F(TcpChannelTest, TheRoomHeadAndItsLengthFunctionApplyToTheNextConnection) {
  io_.Run([&] {
    channel_->SetGetPacketLenFunc(&net_test::WideHeadLength);
    channel_->SetHeadLen(9);
  });
  Connect();
  const std::vector<uint8_t> frame = net_test::WidePacket(9000);
  ASSERT_EQ(net_test::RawSend(server_, frame.data(), frame.size()), static_cast<int>(frame.size()));
  ASSERT_TRUE(sink_->WaitFor(ChannelEvent::kRecv, 1));
  EXPECT_EQ(sink_->Of(ChannelEvent::kRecv)[0].bytes, frame);
}

}  // namespace
