// A rebind that cannot get a socket says so. The process is kept from opening any descriptor
// for the moment of the rebind; only the native build can do that.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "net/channel/udp_channel.h"
#include "net/support/raw_socket.h"
#include "net/support/recorders.h"

namespace {
using net_test::ChannelEvent;

TEST(UdpRebindFailureTest, AFailedRebindReportsFailure) {
  net_test::IoThread io;
  uint16_t server_port = 0;
  const net_test::RawSocket server = net_test::RawUdp(&server_port);
  AVScopePtr<net_test::ChannelRecorder> sink = MakeRef<net_test::ChannelRecorder>();
  AVScopePtr<CBIUDPChannel> channel;
  io.Run([&] {
    channel = MakeRef<CBIUDPChannel>();
    channel->SetSink(sink.get());
    channel->Connect(net_test::LoopbackAddress(), server_port);
  });
  ASSERT_EQ(sink->CountOf(ChannelEvent::kConnect), 1u);
  io.Run([&] {
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit none = saved;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_NOFILE, &none);
    kybsocket_close(channel->GetSocket());
    channel->SendData(net_test::Bytes("x"), nullptr, 1, 0, false);
    setrlimit(RLIMIT_NOFILE, &saved);
  });
  const std::vector<ChannelEvent> connects = sink->Of(ChannelEvent::kConnect);
  ASSERT_EQ(connects.size(), 2u);
  EXPECT_FALSE(connects[1].success);
  io.Run([&] { channel.reset(); });
  net_test::RawClose(server);
}

}  // namespace
