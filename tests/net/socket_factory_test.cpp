// Which socket the proxy settings give, and what a channel does when they give none.
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "net/channel/tcp_channel.h"
#include "net/channel/udp_channel.h"
#include "net/proxy/http_proxy_socket.h"
#include "net/proxy/proxy_settings.h"
#include "net/proxy/socket_factory.h"
#include "net/proxy/socks5_tcp_socket.h"
#include "net/proxy/socks5_udp_socket.h"
#include "net/socket/tcp_connect_socket.h"
#include "net/socket/udp_socket.h"
#include "net/support/raw_socket.h"
#include "net/support/recorders.h"

namespace {
using net_test::ChannelEvent;

// Restores the direct settings after each test.
class SocketFactoryTest : public testing::Test {
 protected:
  void TearDown() override { SetProxySettings(ProxySettings{}); }
  // User and password stay unset, so what is tested here depends on type, host and port alone.
  void Use(uint32_t type, const char* host, uint16_t port) {
    ProxySettings settings;
    settings.type = type;
    settings.host = host;
    settings.port = port;
    SetProxySettings(settings);
  }
  template <class T, class Socket>
  static bool Is(const std::unique_ptr<Socket>& socket) {
    // Compares the exact class of the object, so a socket of a derived class does not pass for its
    // base. A null pointer gives false before typeid could look through it.
    return socket && typeid(*socket) == typeid(T);
  }
  net_test::IoThread io_;
};

TEST_F(SocketFactoryTest, SettingsChooseTheSocket) {
  EXPECT_EQ(GetProxySettings().type, kProxyNone);
  // The sockets are made and destroyed on the I/O thread, inside this one call.
  io_.Run([&] {
    EXPECT_TRUE(Is<CKYBTCPCnnSocket>(CreateTcpSocketByProxy()));
    EXPECT_TRUE(Is<CKYBUDPSocket>(CreateUdpSocketByProxy()));
    Use(kProxyHttp, "127.0.0.1", 8080);
    EXPECT_TRUE(Is<CKYBHttpProxyTCPCnnSocket>(CreateTcpSocketByProxy()));
    // CONNECT carries a byte stream, so an HTTP proxy leaves datagrams on the direct socket.
    EXPECT_TRUE(Is<CKYBUDPSocket>(CreateUdpSocketByProxy()));
    Use(kProxySocks5, "127.0.0.1", 1080);
    EXPECT_TRUE(Is<CKYBSocks5ProxyTCPCnnSocket>(CreateTcpSocketByProxy()));
    EXPECT_TRUE(Is<CKYBSocks5ProxyUDPSocket>(CreateUdpSocketByProxy()));
    // No port, no host, no port again for HTTP, and a type that is none of the known ones. Each
    // gives no socket at all rather than a direct one that would go round the proxy.
    for (const auto& [type, host, port] :
         {std::tuple{kProxySocks5, "127.0.0.1", 0}, std::tuple{kProxySocks5, "", 1080},
          std::tuple{kProxyHttp, "127.0.0.1", 0}, std::tuple{3u, "127.0.0.1", 1080}}) {
      // The ports are plain int in the tuples, hence the cast.
      Use(type, host, static_cast<uint16_t>(port));
      EXPECT_EQ(CreateTcpSocketByProxy(), nullptr) << type << host << port;
      // HTTP settings don't affect datagrams, so a null UDP socket is not expected for them.
      if (type != kProxyHttp) {
        EXPECT_EQ(CreateUdpSocketByProxy(), nullptr) << type << host;
      }
    }
  });
}

TEST_F(SocketFactoryTest, ChannelsWithoutASocketReportAFailedConnect) {
  // Type 3 gives neither a TCP nor a UDP socket, as the test above shows.
  Use(3, "127.0.0.1", 1080);
  AVScopePtr<net_test::ChannelRecorder> sink = MakeRef<net_test::ChannelRecorder>();
  io_.Run([&] {
    AVScopePtr<CBIIChannel> tcp = CreateTcpChannel();
    AVScopePtr<CBIIChannel> udp = MakeRef<CBIUDPChannel>();
    for (CBIIChannel* channel : {tcp.get(), udp.get()}) {
      channel->SetSink(sink.get());
      channel->Connect(net_test::LoopbackAddress(), 4000);
    }
  });
  // Read without waiting: the failures are reported inside Connect, so they are recorded by the
  // time Run returns, TCP first.
  const std::vector<ChannelEvent> connects = sink->Of(ChannelEvent::kConnect);
  ASSERT_EQ(connects.size(), 2u);
  EXPECT_FALSE(connects[0].success);
  EXPECT_FALSE(connects[1].success);
}

}  // namespace
