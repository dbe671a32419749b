// The UDP command channel against a loopback server, on a hand-moved clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/channel/udp_channel.h"
#include "net/support/raw_socket.h"
#include "net/support/recorders.h"

namespace {
using net_test::Bytes;
using net_test::ChannelEvent;
using net_test::ChannelRecorder;
using net_test::IoThread;

struct Received {
  std::vector<uint8_t> bytes;
  uint16_t from_port = 0;
};

class UdpChannelTest : public testing::Test {
 protected:
  void SetUp() override {
    server_ = net_test::RawUdp(&server_port_);
    ASSERT_NE(server_, net_test::kNoRaw);
    io_.Run([&] {
      channel_ = MakeRef<CBIUDPChannel>();
      channel_->SetSink(sink_.get());
    });
  }
  void TearDown() override {
    io_.Run([&] { channel_.reset(); });
    net_test::RawClose(server_);
  }
  void Connect() {
    io_.Run([&] { channel_->Connect(net_test::LoopbackAddress(), server_port_); });
    ASSERT_EQ(sink_->CountOf(ChannelEvent::kConnect), 1u);
    ASSERT_TRUE(sink_->Of(ChannelEvent::kConnect)[0].success);
  }
  uint32_t Send(const std::string& text, uint32_t tries, uint32_t interval_ms, bool call_timeout) {
    uint32_t id = 0;
    io_.Run([&] { channel_->SendData(Bytes(text), &id, tries, interval_ms, call_timeout); });
    return id;
  }
  // The next datagram at the server; empty bytes when none came within the wait.
  Received Receive(int wait_ms = 10000) {
    Received r;
    if (!net_test::RawWaitReadable(server_, wait_ms)) return r;
    uint8_t buffer[2048];
    const int n = net_test::RawRecvFrom(server_, buffer, sizeof buffer, &r.from_port);
    if (n > 0) r.bytes.assign(buffer, buffer + n);
    return r;
  }
  void ServerSends(uint16_t port, const std::string& text) {
    ASSERT_EQ(net_test::RawSendTo(server_, port, text.data(), text.size()),
              static_cast<int>(text.size()));
  }
  void Settle() {
    io_.Run([] {});
    io_.Run([] {});
  }
  uint16_t LocalPort() {
    return io_.Get([&] {
      uint32_t address = 0;
      uint16_t port = 0;
      kybsocket_getsockname(channel_->GetSocket(), &address, &port);
      return port;
    });
  }

  // Just before a whole second: an interval measured in whole seconds of the clock's reading
  // would end a millisecond after it began.
  ManualClock clock_{1000999};
  IoThread io_{clock_};
  AVScopePtr<ChannelRecorder> sink_ = MakeRef<ChannelRecorder>();
  AVScopePtr<CBIUDPChannel> channel_;
  net_test::RawSocket server_ = net_test::kNoRaw;
  uint16_t server_port_ = 0;
};

TEST_F(UdpChannelTest, ThreeTriesGiveThreeDatagramsAndOneTimeOut) {
  // Queued before the bind, sent by it.
  const uint32_t id = Send("hello", 3, 1000, true);
  EXPECT_FALSE(net_test::RawWaitReadable(server_, 50));
  Connect();
  EXPECT_EQ(Receive().bytes, Bytes("hello"));
  for (int i = 0; i < 2; ++i) {
    clock_.Advance(999);
    Settle();
    EXPECT_TRUE(Receive(50).bytes.empty());
    clock_.Advance(1);
    EXPECT_EQ(Receive().bytes, Bytes("hello")) << i;
    // The timer sent it and re-arms when its call returns: let that happen before time moves.
    Settle();
  }
  clock_.Advance(1000);
  ASSERT_TRUE(sink_->WaitFor(ChannelEvent::kTimeOut, 1));
  EXPECT_EQ(sink_->Of(ChannelEvent::kTimeOut)[0].id, id);
  EXPECT_EQ(sink_->Of(ChannelEvent::kTimeOut)[0].reason, 0u);
  EXPECT_TRUE(Receive(50).bytes.empty());
}

TEST_F(UdpChannelTest, SendsLeaveAtOnceOnceBound) {
  Connect();
  // The clock stands still, so no timer can have sent these.
  Send("now", 1, 0, false);
  EXPECT_EQ(Receive().bytes, Bytes("now"));
  // Frames too short to carry command words go out as they are.
  Send("tiny", 1, 0, false);
  EXPECT_EQ(Receive().bytes, Bytes("tiny"));
}

TEST_F(UdpChannelTest, ForeignAndEmptyDatagramsChangeNothing) {
  Connect();
  Send("hi", 1, 0, false);
  const uint16_t channel_port = Receive().from_port;
  ASSERT_NE(channel_port, 0);
  const SocketHandle handle = io_.Get([&] { return channel_->GetSocket(); });

  uint16_t stranger_port = 0;
  const net_test::RawSocket stranger = net_test::RawUdp(&stranger_port);
  ASSERT_EQ(net_test::RawSendTo(stranger, channel_port, "evil", 4), 4);
  ServerSends(channel_port, "");
  ServerSends(channel_port, "ok");
  ASSERT_TRUE(sink_->WaitFor(ChannelEvent::kRecv, 1));
  Settle();
  const std::vector<ChannelEvent> received = sink_->Of(ChannelEvent::kRecv);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].bytes, Bytes("ok"));
  EXPECT_EQ(io_.Get([&] { return channel_->GetSocket(); }), handle);
  EXPECT_EQ(LocalPort(), channel_port);
  EXPECT_EQ(sink_->CountOf(ChannelEvent::kConnect), 1u);
  net_test::RawClose(stranger);
}

TEST_F(UdpChannelTest, ABrokenSocketIsReboundAtMostOncePerSecond) {
  Connect();
  // The handle breaks behind the channel's back just before a send.
  io_.Run([&] {
    kybsocket_close(channel_->GetSocket());
    channel_->SendData(Bytes("again"), nullptr, 3, 60000, false);
  });
  ASSERT_EQ(sink_->CountOf(ChannelEvent::kConnect), 2u);
  EXPECT_TRUE(sink_->Of(ChannelEvent::kConnect)[1].success);
  // On the new socket the frame goes out once for every try it had left.
  const uint16_t second_port = LocalPort();
  EXPECT_NE(second_port, 0);
  for (int i = 0; i < 3; ++i) {
    const Received r = Receive();
    EXPECT_EQ(r.bytes, Bytes("again")) << i;
    EXPECT_EQ(r.from_port, second_port);
  }

  // Half a second later another break only spends its try.
  clock_.Advance(500);
  io_.Run([&] {
    kybsocket_close(channel_->GetSocket());
    channel_->SendData(Bytes("lost"), nullptr, 1, 0, false);
  });
  EXPECT_EQ(sink_->CountOf(ChannelEvent::kConnect), 2u);
}

TEST_F(UdpChannelTest, ForcingTimeOutsDropsTheSocket) {
  Connect();
  const uint32_t flagged = Send("a", 5, 60000, true);
  Send("b", 5, 60000, false);
  io_.Run([&] { channel_->ForceAllTimeOut(0); });
  const std::vector<ChannelEvent> timeouts = sink_->Of(ChannelEvent::kTimeOut);
  ASSERT_EQ(timeouts.size(), 1u);
  EXPECT_EQ(timeouts[0].id, flagged);
  EXPECT_EQ(io_.Get([&] { return channel_->GetSocket(); }), kNoSocket);
  EXPECT_TRUE(io_.Get([&] { return channel_->CancelSend(flagged) == false; }));
}

TEST_F(UdpChannelTest, BadAddressesFailAtOnce) {
  io_.Run([&] { channel_->Connect(0, server_port_); });
  io_.Run([&] { channel_->Connect(net_test::LoopbackAddress(), 0); });
  ASSERT_EQ(sink_->CountOf(ChannelEvent::kConnect), 2u);
  for (const ChannelEvent& e : sink_->Of(ChannelEvent::kConnect)) EXPECT_FALSE(e.success);
}

}  // namespace
