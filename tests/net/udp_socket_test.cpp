// The direct datagram socket over loopback.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net/socket/udp_socket.h"
#include "net/support/raw_socket.h"
#include "net/support/recorders.h"

namespace {
using net_test::Bytes;
using net_test::DatagramRecorder;
using net_test::IoThread;

class UdpSocketTest : public testing::Test {
 protected:
  void SetUp() override {
    peer_ = net_test::RawUdp(&peer_port_);
    ASSERT_NE(peer_, net_test::kNoRaw);
    ASSERT_TRUE(io_.Get([&] {
      socket_ = std::make_unique<CKYBUDPSocket>();
      socket_->SetSink(&recorder_);
      return socket_->Create(0, 0, 0);
    }));
    ASSERT_EQ(recorder_.binds.Count(), 1u);
    port_ = recorder_.binds.Events()[0].port;
  }
  void TearDown() override {
    io_.Run([&] { socket_.reset(); });
    net_test::RawClose(peer_);
  }
  void PeerSends(const std::string& text) {
    ASSERT_EQ(net_test::RawSendTo(peer_, port_, text.data(), text.size()),
              static_cast<int>(text.size()));
  }

  IoThread io_;
  DatagramRecorder recorder_;
  std::unique_ptr<CKYBUDPSocket> socket_;
  net_test::RawSocket peer_ = net_test::kNoRaw;
  uint16_t peer_port_ = 0;
  uint16_t port_ = 0;
};

TEST_F(UdpSocketTest, BindsOnceAndCarriesDatagramsBothWays) {
  EXPECT_TRUE(recorder_.binds.Events()[0].success);
  EXPECT_NE(port_, 0);
  uint32_t address = 0;
  uint16_t port = 0;
  EXPECT_TRUE(io_.Get([&] { return socket_->GetLocalAddr(&address, &port); }));
  EXPECT_EQ(port, port_);

  PeerSends("abc");
  ASSERT_TRUE(recorder_.datagrams.WaitCount(1));
  const net_test::Datagram got = recorder_.datagrams.Events()[0];
  EXPECT_EQ(got.bytes, Bytes("abc"));
  EXPECT_EQ(got.address, net_test::LoopbackAddress());
  EXPECT_EQ(got.port, peer_port_);

  const std::vector<uint8_t> ping = Bytes("ping");
  EXPECT_EQ(io_.Get([&] {
    return socket_->SendTo(net_test::LoopbackAddress(), peer_port_, ping.data(), 4);
  }),
            4);
  EXPECT_EQ(io_.Get([&] { return socket_->SendTo("127.0.0.1", peer_port_, ping.data(), 4); }), 4);
  char buffer[8];
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(net_test::RawWaitReadable(peer_, 5000));
    EXPECT_EQ(net_test::RawRecv(peer_, buffer, sizeof buffer), 4);
  }
}

TEST_F(UdpSocketTest, AnEmptyDatagramChangesNothing) {
  const SocketHandle handle = io_.Get([&] { return socket_->GetHandle(); });
  PeerSends("");
  PeerSends("x");
  ASSERT_TRUE(recorder_.datagrams.WaitCount(1));
  io_.Run([] {});
  EXPECT_EQ(recorder_.datagrams.Count(), 1u);
  EXPECT_EQ(recorder_.datagrams.Events()[0].bytes, Bytes("x"));
  EXPECT_EQ(io_.Get([&] { return socket_->GetHandle(); }), handle);
  EXPECT_EQ(recorder_.binds.Count(), 1u);
}

TEST_F(UdpSocketTest, ABrokenHandleIsReplacedOnTheSamePort) {
  // The handle is closed behind the socket's back; the next pass finds it broken.
  io_.Run([&] { kybsocket_close(socket_->GetHandle()); });
  ASSERT_TRUE(net_test::Eventually([&] {
    return io_.Get([&] {
      uint32_t address = 0;
      uint16_t port = 0;
      return socket_->GetLocalAddr(&address, &port) && port == port_;
    });
  }));
  PeerSends("again");
  ASSERT_TRUE(recorder_.datagrams.WaitCount(1));
  EXPECT_EQ(recorder_.datagrams.Events()[0].bytes, Bytes("again"));
  EXPECT_EQ(recorder_.binds.Count(), 1u);
}

}  // namespace
