// SOCKS5 tunnels and relays: against a proxy scripted here, byte for byte, through the real
// microsocks, and a UDP association through a relay scripted here.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/channel/tcp_channel.h"
#include "net/channel/udp_channel.h"
#include "net/frame_test_support.h"
#include "net/proxy/proxy_settings.h"
#include "net/proxy/socks5_tcp_socket.h"
#include "net/proxy/socks5_udp_socket.h"
#include "net/support/proxy_fixture.h"
#include "net/support/raw_io.h"
#include "net/support/recorders.h"

namespace {
using net_test::Bytes;
using net_test::ChannelEvent;
using net_test::ChannelRecorder;
using net_test::IoThread;
using net_test::ReadExactly;
using net_test::SendBytes;
using Raw = std::vector<uint8_t>;

// In network order, ready to be put into a request as it stands.
const Raw kTarget = {10, 9, 8, 7};
constexpr uint16_t kTargetPort = 4321;

// Copies the bytes unchanged into the form that Connect takes; the input must have at least four.
uint32_t Address(const Raw& quad) {
  uint32_t address = 0;
  std::memcpy(&address, quad.data(), 4);
  return address;
}

Raw Concat(std::initializer_list<Raw> parts) {
  Raw out;
  for (const Raw& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// High byte first: 4321 is 0x10E1 and gives {0x10, 0xE1}.
Raw Port(uint16_t port) { return {static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port)}; }

// A CONNECT or UDP ASSOCIATE reply: succeeded, IPv4.
Raw Reply(const Raw& address, uint16_t port) { return Concat({{5, 0, 0, 1}, address, Port(port)}); }

// The test thread speaks the proxy's side byte by byte, while the channels run on the thread of
// io_. Accept, Greet and then the request and its reply follow the order of the protocol, and a
// test that skips a read finds the old bytes in its next one.
class Socks5Test : public testing::Test {
 protected:
  void SetUp() override {
    proxy_ = net_test::RawListen(&proxy_port_);
    ASSERT_NE(proxy_, net_test::kNoRaw);
    UseProxy(std::nullopt, std::nullopt);
  }
  void TearDown() override {
    // Both channels go first and on their own thread, so that closing the peers can't set off
    // events in them.
    io_.Run([&] {
      tcp_.reset();
      udp_.reset();
    });
    SetProxySettings(ProxySettings{});
    for (net_test::RawSocket s : peers_) net_test::RawClose(s);
    net_test::RawClose(proxy_);
  }
  void UseProxy(std::optional<std::string> user, std::optional<std::string> password) {
    // The settings are filled by position: type, host, port, user, password.
    SetProxySettings(ProxySettings{kProxySocks5, "127.0.0.1", proxy_port_, std::move(user),
                                   std::move(password)});
  }
  void OpenTcp(uint32_t address = Address(kTarget), uint16_t port = kTargetPort) {
    io_.Run([&] {
      // A second call replaces the channel, and the old one is released here, on the I/O thread.
      tcp_ = CreateTcpChannel();
      tcp_->SetSink(sink_.get());
      tcp_->Connect(address, port);
    });
  }
  net_test::RawSocket Accept() {
    const net_test::RawSocket s = net_test::RawAccept(proxy_, 10000);
    // TearDown closes the listed peers, so tests need not.
    if (s != net_test::kNoRaw) peers_.push_back(s);
    return s;
  }
  // Reads the greeting and answers with `method`; the greeting read.
  Raw Greet(net_test::RawSocket peer, uint8_t method) {
    // Three bytes are the whole greeting because the client offers a single method: version 5, a
    // count of 1, and the method, 0 for none or 2 for a password.
    Raw greeting = ReadExactly(peer, 3);
    SendBytes(peer, {5, method});
    return greeting;
  }
  // Without an event the answer is false whichever result is expected, so a missing report can't
  // pass as a failure.
  bool ConnectResult(bool expected) {
    return sink_->WaitFor(ChannelEvent::kConnect, 1) &&
           sink_->Of(ChannelEvent::kConnect)[0].success == expected;
  }
  // Two empty rounds on the I/O thread let it deal with what has just been sent or with timers
  // that are due. This gives it the chance, not a guarantee that the bytes have been read.
  void Settle() {
    io_.Run([] {});
    io_.Run([] {});
  }

  // Has to outlive io_, which keeps to this clock, and so stands before it.
  ManualClock clock_;
  IoThread io_{clock_};
  AVScopePtr<ChannelRecorder> sink_ = MakeRef<ChannelRecorder>();
  AVScopePtr<CBIITCPChannel> tcp_;
  AVScopePtr<CBIUDPChannel> udp_;
  net_test::RawSocket proxy_ = net_test::kNoRaw;
  uint16_t proxy_port_ = 0;
  std::vector<net_test::RawSocket> peers_;
};

TEST_F(Socks5Test, ConnectsWithoutAuthenticationAndKeepsTheBytesBehindTheReply) {
  OpenTcp();
  const net_test::RawSocket peer = Accept();
  ASSERT_NE(peer, net_test::kNoRaw);
  EXPECT_EQ(Greet(peer, 0), (Raw{5, 1, 0}));
  // Version 5, command 1 for CONNECT, a zero, type 1 for IPv4, then four address bytes and two for
  // the port: 10 in all.
  EXPECT_EQ(ReadExactly(peer, 10), Concat({{5, 1, 0, 1}, kTarget, Port(kTargetPort)}));
  // The reply arrives in two parts, the tunnel's first frame right behind it.
  ASSERT_TRUE(SendBytes(peer, {5, 0, 0}));
  Settle();
  const Raw early = net_test::ShortPacket(20, 3);
  ASSERT_TRUE(SendBytes(peer, Concat({{1, 127, 0, 0, 1, 0x30, 0x39}, early})));
  ASSERT_TRUE(ConnectResult(true));
  ASSERT_TRUE(sink_->WaitFor(ChannelEvent::kRecv, 1));
  EXPECT_EQ(sink_->Of(ChannelEvent::kRecv)[0].bytes, early);
  const Raw frame = net_test::ShortPacket(9, 1);
  io_.Run([&] { tcp_->SendData(frame, nullptr, 1, 0, false); });
  EXPECT_EQ(ReadExactly(peer, frame.size()), frame);
}

TEST_F(Socks5Test, AuthenticatesWithUserNameAndPassword) {
  UseProxy(std::string("alice"), std::string("s3cret"));
  OpenTcp();
  const net_test::RawSocket peer = Accept();
  EXPECT_EQ(Greet(peer, 2), (Raw{5, 1, 2}));
  // 1 + 1 + 5 + 1 + 6 = 14 bytes: the version of the password exchange, which is 1 and not 5, then
  // name and password, each behind its length.
  EXPECT_EQ(ReadExactly(peer, 14), Concat({{1, 5}, Bytes("alice"), {6}, Bytes("s3cret")}));
  // A second byte of 0 accepts the password. The request must not be sent before this answer.
  ASSERT_TRUE(SendBytes(peer, {1, 0}));
  EXPECT_EQ(ReadExactly(peer, 10), Concat({{5, 1, 0, 1}, kTarget, Port(kTargetPort)}));
  ASSERT_TRUE(SendBytes(peer, Reply({1, 2, 3, 4}, 80)));
  EXPECT_TRUE(ConnectResult(true));
}

TEST_F(Socks5Test, NegotiationsThatFail) {
  struct Case {
    const char* name;
    std::optional<std::string> user;
    // The method the proxy picks. In the first two cases the negotiation ends there, so both
    // replies below stay empty.
    uint8_t method;
    Raw auth_reply;     // sent after the password request, when a user is set
    // The replies with a bound name and an IPv6 address carry the code for success and fail just
    // because of the address type. The IPv6 one has 4 + 16 + 2 bytes.
    Raw command_reply;  // sent after the request, when it comes
  } const cases[] = {
      {"a method that was not offered", std::nullopt, 2, {}, {}},
      {"no acceptable method", std::string("bob"), 0xFF, {}, {}},
      {"a refused password", std::string("bob"), 2, {1, 1}, {}},
      {"a refused request", std::nullopt, 0, {}, {5, 5, 0, 1, 0, 0, 0, 0, 0, 0}},
      {"a bound name", std::nullopt, 0, {}, {5, 0, 0, 3, 4, 'h', 'o', 's', 't', 0, 80}},
      {"a bound IPv6 address", std::nullopt, 0, {}, Concat({{5, 0, 0, 4}, Raw(18, 0)})},
      {"another version", std::nullopt, 0, {}, {4, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The password is set in all cases, but without a user name it has no effect: the client then
    // offers method 0.
    UseProxy(c.user, std::string("pw"));
    sink_->events.Clear();
    OpenTcp();
    const net_test::RawSocket peer = Accept();
    ASSERT_NE(peer, net_test::kNoRaw);
    Greet(peer, c.method);
    if (!c.auth_reply.empty()) {
      // For "bob" this is 1 + 1 + 3 + 1 + 2 = 8 bytes.
      ReadExactly(peer, 1 + 1 + c.user->size() + 1 + 2);  // the password is "pw"
      SendBytes(peer, c.auth_reply);
    }
    if (!c.command_reply.empty()) {
      ReadExactly(peer, 10);
      SendBytes(peer, c.command_reply);
    }
    EXPECT_TRUE(ConnectResult(false));
    // The client has to give up the connection as well, not just report the failure.
    EXPECT_TRUE(net_test::Ended(peer));
  }
}

TEST_F(Socks5Test, EachStepHasItsOwnDeadline) {
  // With a password there are three answers to wait for: the method, the password's result and the
  // reply to the request.
  UseProxy(std::string("u"), std::string("p"));
  OpenTcp();
  const net_test::RawSocket peer = Accept();
  ReadExactly(peer, 3);
  // Three waits of 4000 ms make 12000 in all. The connect survives them because an answer starts
  // the time afresh for the next step.
  clock_.Advance(4000);
  // The I/O thread has to see the new time before the answer arrives, or a deadline that had run
  // out could go unnoticed.
  Settle();
  SendBytes(peer, {5, 2});
  // One-letter name and password: version, length, "u", length, "p".
  ReadExactly(peer, 5);
  clock_.Advance(4000);
  Settle();
  SendBytes(peer, {1, 0});
  ReadExactly(peer, 10);
  clock_.Advance(4000);
  Settle();
  // Nothing may have been reported yet, neither success nor failure, while the last reply is still
  // due.
  EXPECT_EQ(sink_->CountOf(ChannelEvent::kConnect), 0u);
  SendBytes(peer, Reply({1, 1, 1, 1}, 1));
  ASSERT_TRUE(ConnectResult(true));

  // A step left unanswered fails when its own time is up.
  sink_->events.Clear();
  OpenTcp();
  const net_test::RawSocket silent = Accept();
  // With the greeting read, the client is waiting for the method, and that is the step whose time
  // runs out.
  ReadExactly(silent, 3);
  clock_.Advance(kTcpConnectTimeoutMs);
  EXPECT_TRUE(ConnectResult(false));
}

TEST_F(Socks5Test, TargetsAndCredentialsThatCannotBeSentAreRefusedAtOnce) {
  // The length of a name is sent in one byte, so 255 is the most that fits and 256 can't be
  // expressed.
  UseProxy(std::string(256, 'u'), std::string("p"));
  io_.Run([&] {
    tcp_ = CreateTcpChannel();
    tcp_->SetSink(sink_.get());
    tcp_->Connect(Address(kTarget), kTargetPort);
  });
  // No waiting: the failure is reported from within Connect, before Run returns.
  ASSERT_EQ(sink_->CountOf(ChannelEvent::kConnect), 1u);
  EXPECT_FALSE(sink_->Of(ChannelEvent::kConnect)[0].success);
  const ProxyEndpoint proxy{"127.0.0.1", proxy_port_};
  // A line break, a name one byte over the limit of the length field, and no name at all.
  for (const std::string& host :
       {std::string("bad\r\nname"), std::string(256, 'h'), std::string()}) {
    EXPECT_FALSE(io_.Get([&] {
      CKYBSocks5ProxyTCPCnnSocket socket(proxy);
      return socket.Connect(host.c_str(), 80, 5000);
    })) << host.size();
  }
  // The refusals come before any connection is made, so the proxy has nothing queued.
  EXPECT_EQ(net_test::RawAccept(proxy_, 0), net_test::kNoRaw);
}

TEST_F(Socks5Test, NamesTravelAsNames) {
  // Declared before the socket that holds a pointer to it, so it is still there if the test ends
  // early.
  net_test::ConnectRecorder connected;
  std::unique_ptr<CKYBSocks5ProxyTCPCnnSocket> socket;
  ASSERT_TRUE(io_.Get([&] {
    socket = std::make_unique<CKYBSocks5ProxyTCPCnnSocket>(ProxyEndpoint{"127.0.0.1", proxy_port_});
    socket->SetSink(&connected);
    // The socket is used directly because the channel's Connect takes a numeric address and could
    // not pass a name on.
    return socket->Connect("voice.example", 443, 5000);
  }));
  const net_test::RawSocket peer = Accept();
  Greet(peer, 0);
  // Type 3 is a name behind its length: 4 + 1 + 13 + 2 = 20 bytes. The proxy resolves the name;
  // the client sends it untouched.
  EXPECT_EQ(ReadExactly(peer, 20), Concat({{5, 1, 0, 3, 13}, Bytes("voice.example"), Port(443)}));
  SendBytes(peer, Reply({0, 0, 0, 0}, 0));
  ASSERT_TRUE(connected.results.WaitCount(1));
  EXPECT_TRUE(connected.results.Events()[0].success);
  io_.Run([&] {
    // The handle reported with the success is closed by the one who received it, here the test,
    // before the socket object goes.
    kybsocket_close(connected.handle);
    socket.reset();
  });
}

// The UDP channel through an association with a relay scripted here.
class Socks5RelayTest : public Socks5Test {
 protected:
  void SetUp() override {
    // The base opens the scripted proxy first; the relay is a second, separate socket for the
    // datagrams.
    Socks5Test::SetUp();
    relay_ = net_test::RawUdp(&relay_port_);
    ASSERT_NE(relay_, net_test::kNoRaw);
  }
  void TearDown() override {
    net_test::RawClose(relay_);
    Socks5Test::TearDown();
  }
  // Opens the UDP channel to the target and answers the association; the local port the
  // request named.
  uint16_t Associate() {
    io_.Run([&] {
      udp_ = MakeRef<CBIUDPChannel>();
      udp_->SetSink(sink_.get());
      udp_->Connect(Address(kTarget), kTargetPort);
    });
    // This TCP connection has to stay open: in SOCKS5 an association ends with the connection that
    // asked for it. Accept has listed it, so it lasts until TearDown.
    control_ = Accept();
    Greet(control_, 0);
    const Raw request = ReadExactly(control_, 10);
    EXPECT_EQ(Raw(request.begin(), request.begin() + 8), (Raw{5, 3, 0, 1, 0, 0, 0, 0}));
    // Tells the client where to send its datagrams, which is the relay's port and not the proxy's.
    SendBytes(control_, Reply({127, 0, 0, 1}, relay_port_));
    EXPECT_TRUE(ConnectResult(true));
    // High byte first, the reverse of Port().
    return static_cast<uint16_t>(request[8] << 8 | request[9]);
  }
  // The next datagram at the relay, and the port it came from.
  Raw RelayReceives(uint16_t* from_port = nullptr, int timeout_ms = 10000) {
    // An empty result means that nothing came in time or that the read failed.
    if (!net_test::RawWaitReadable(relay_, timeout_ms)) return {};
    uint8_t buffer[0x14000];
    const int n = net_test::RawRecvFrom(relay_, buffer, sizeof buffer, from_port);
    return n > 0 ? Raw(buffer, buffer + n) : Raw();
  }

  net_test::RawSocket relay_ = net_test::kNoRaw;
  uint16_t relay_port_ = 0;
  net_test::RawSocket control_ = net_test::kNoRaw;
};

TEST_F(Socks5RelayTest, DatagramsTravelWrappedBothWays) {
  const uint16_t local_port = Associate();
  const uint16_t channel_port = io_.Get([&] {
    uint32_t address = 0;
    uint16_t port = 0;
    // Read on the I/O thread, where the channel and its socket live.
    kybsocket_getsockname(udp_->GetSocket(), &address, &port);
    return port;
  });
  // The port announced to the proxy must be the one the datagrams really come from, so the socket
  // has to be bound before the request is written.
  EXPECT_EQ(local_port, channel_port);

  io_.Run([&] { udp_->SendData(Bytes("up"), nullptr, 1, 0, false); });
  uint16_t from = 0;
  // A header of 10 bytes goes before the payload: two zeros, fragment number 0, type 1, the
  // target's address and port.
  EXPECT_EQ(RelayReceives(&from), Concat({{0, 0, 0, 1}, kTarget, Port(kTargetPort), Bytes("up")}));
  EXPECT_EQ(from, channel_port);

  // Only the relay speaks for the target, and only in the plain IPv4 form.
  const Raw header = Concat({{0, 0, 0, 1}, kTarget, Port(kTargetPort)});
  uint16_t stranger_port = 0;
  const net_test::RawSocket stranger = net_test::RawUdp(&stranger_port);
  // Correct in every byte. It can be told from a real one just by the port it comes from.
  const Raw forged = Concat({header, Bytes("forged")});
  net_test::RawSendTo(stranger, channel_port, forged.data(), forged.size());
  // The third byte is the fragment number. A 1 marks a piece of a larger datagram, which is
  // dropped and not put together.
  const Raw fragment = Concat({{0, 0, 1, 1}, kTarget, Port(kTargetPort), Bytes("frag")});
  net_test::RawSendTo(relay_, channel_port, fragment.data(), fragment.size());
  const Raw named = Concat({{0, 0, 0, 3, 4}, Bytes("host"), Port(kTargetPort), Bytes("name")});
  net_test::RawSendTo(relay_, channel_port, named.data(), named.size());
  const Raw down = Concat({header, Bytes("down")});
  // The good datagram goes last, so the three before it had their turn at the same port by the
  // time it is delivered. Settle then leaves room for a late one before the count.
  net_test::RawSendTo(relay_, channel_port, down.data(), down.size());
  ASSERT_TRUE(sink_->WaitFor(ChannelEvent::kRecv, 1));
  Settle();
  const std::vector<ChannelEvent> received = sink_->Of(ChannelEvent::kRecv);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].bytes, Bytes("down"));
  net_test::RawClose(stranger);
}

TEST_F(Socks5RelayTest, TheSizeLimitCountsTheWholeHeader) {
  // With the 10-byte IPv4 header this makes 81921 bytes, one more than the 81920 that the limit
  // allows.
  const Raw big(81911, 1);
  // A relay socket of its own, so that the sizes are its choice and not the channel's.
  net_test::DatagramRecorder recorder;
  std::unique_ptr<CKYBSocks5ProxyUDPSocket> socket;
  ASSERT_TRUE(io_.Get([&] {
    socket = std::make_unique<CKYBSocks5ProxyUDPSocket>(ProxyEndpoint{"127.0.0.1", proxy_port_});
    socket->SetSink(&recorder);
    return socket->Create(5000, 0, 0);
  }));
  const net_test::RawSocket control = Accept();
  Greet(control, 0);
  ReadExactly(control, 10);
  SendBytes(control, Reply({127, 0, 0, 1}, relay_port_));
  // Create returns before the association stands. Sending has to wait for the bind event, which
  // comes with the proxy's reply.
  ASSERT_TRUE(recorder.binds.WaitCount(1));
  ASSERT_TRUE(recorder.binds.Events()[0].success);
  const uint32_t target = Address(kTarget);
  EXPECT_EQ(io_.Get([&] { return socket->SendTo(target, kTargetPort, big.data(), 81911); }), 0);
  // A name header is 7 bytes and the name: 16 here, so 81905 bytes are one too many.
  EXPECT_EQ(io_.Get([&] { return socket->SendTo("voice.exa", kTargetPort, big.data(), 81905); }),
            0);
  // The result counts the 3 payload bytes and not the 19 that go to the relay.
  EXPECT_EQ(io_.Get([&] { return socket->SendTo("voice.exa", kTargetPort, big.data(), 3); }), 3);
  EXPECT_EQ(RelayReceives(),
            Concat({{0, 0, 0, 3, 9}, Bytes("voice.exa"), Port(kTargetPort), Raw(3, 1)}));
  // The broadcast address has no IPv4 form here: it goes as its text.
  EXPECT_EQ(io_.Get([&] { return socket->SendTo(0xFFFFFFFFu, 9, big.data(), 1); }), 1);
  EXPECT_EQ(RelayReceives(),
            Concat({{0, 0, 0, 3, 15}, Bytes("255.255.255.255"), Port(9), Raw(1, 1)}));
  io_.Run([&] { socket.reset(); });
}

TEST_F(Socks5RelayTest, AFailedAssociationIsReportedAfterCreateAndMayEndTheChannel) {
  // The sink reacts to a failed open as the room network does: it drops everything.
  sink_->react = [&](const ChannelEvent& e) {
    if (e.kind == ChannelEvent::kConnect && !e.success) udp_->ForceAllTimeOut(0);
  };
  // A proxy that can't even be tried: Create fails and the channel says so at once.
  SetProxySettings(ProxySettings{kProxySocks5, "0.0.0.0", proxy_port_, {}, {}});
  io_.Run([&] {
    // Stored before Connect, because the reaction uses udp_ while Connect is still running.
    udp_ = MakeRef<CBIUDPChannel>();
    udp_->SetSink(sink_.get());
    udp_->Connect(Address(kTarget), kTargetPort);
  });
  // Read without waiting, as this failure comes from within Connect.
  ASSERT_EQ(sink_->CountOf(ChannelEvent::kConnect), 1u);
  EXPECT_FALSE(sink_->Of(ChannelEvent::kConnect)[0].success);

  // A proxy that refuses later: OnBind(false) from the engine, inside which the channel
  // destroys the socket.
  UseProxy(std::nullopt, std::nullopt);
  sink_->events.Clear();
  // The same channel is opened again, so being dropped once must leave it fit for another Connect.
  io_.Run([&] { udp_->Connect(Address(kTarget), kTargetPort); });
  const net_test::RawSocket control = Accept();
  // 0xFF says that no offered method is acceptable, so the association fails before a request is
  // sent.
  Greet(control, 0xFF);
  ASSERT_TRUE(ConnectResult(false));
  // The call waits its turn on the I/O thread, so the reaction is over by then and the socket must
  // be gone.
  EXPECT_EQ(io_.Get([&] { return udp_->GetSocket(); }), kNoSocket);
}

// Through the real microsocks to a server of this test.
class MicrosocksTest : public testing::Test {
 protected:
  void SetUp() override {
    // Leaves SetUp before the server is opened. TearDown runs all the same and then finds kNoRaw.
    if (auto why = net_test::ProxyFixture::Get().Unavailable("microsocks")) GTEST_SKIP() << *why;
    server_ = net_test::RawListen(&server_port_);
  }
  void TearDown() override {
    SetProxySettings(ProxySettings{});
    net_test::RawClose(server_);
  }
  // One round trip through the given proxy port. With works false it stops after checking that the
  // connect was refused, as there is no tunnel to send through.
  void Exchange(uint16_t proxy_port, std::optional<std::string> user,
                std::optional<std::string> password, bool works) {
    SetProxySettings(
        ProxySettings{kProxySocks5, "127.0.0.1", proxy_port, std::move(user), std::move(password)});
    AVScopePtr<ChannelRecorder> sink = MakeRef<ChannelRecorder>();
    AVScopePtr<CBIITCPChannel> channel;
    io_.Run([&] {
      channel = CreateTcpChannel();
      channel->SetSink(sink.get());
      channel->Connect(net_test::LoopbackAddress(), server_port_);
    });
    ASSERT_TRUE(sink->WaitFor(ChannelEvent::kConnect, 1));
    ASSERT_EQ(sink->Of(ChannelEvent::kConnect)[0].success, works);
    if (works) {
      // The proxy's connection may already be waiting in the queue of the listening socket, so
      // accepting it after the connect event loses nothing.
      const net_test::RawSocket peer = net_test::RawAccept(server_, 10000);
      ASSERT_NE(peer, net_test::kNoRaw);
      const Raw up = net_test::ShortPacket(2500, 4), down = net_test::ShortPacket(600, 8);
      io_.Run([&] { channel->SendData(up, nullptr, 1, 0, false); });
      EXPECT_EQ(ReadExactly(peer, up.size()), up);
      ASSERT_TRUE(SendBytes(peer, down));
      ASSERT_TRUE(sink->WaitFor(ChannelEvent::kRecv, 1));
      EXPECT_EQ(sink->Of(ChannelEvent::kRecv)[0].bytes, down);
      net_test::RawClose(peer);
    }
    // Released on the I/O thread, where it was created.
    io_.Run([&] { channel.reset(); });
  }

  IoThread io_;
  net_test::RawSocket server_ = net_test::kNoRaw;
  uint16_t server_port_ = 0;
};

TEST_F(MicrosocksTest, CarriesFramesWithAndWithoutAPassword) {
  const net_test::ProxyFixture& proxies = net_test::ProxyFixture::Get();
  Exchange(proxies.Port("socks_port"), std::nullopt, std::nullopt, true);
  Exchange(proxies.Port("socks_auth_port"), proxies.Value("user"), proxies.Value("password"), true);
  Exchange(proxies.Port("socks_auth_port"), proxies.Value("user"), std::string("wrong"), false);
  // Without a user name the client offers method 0 alone, which a proxy that insists on a password
  // turns down.
  Exchange(proxies.Port("socks_auth_port"), std::nullopt, std::nullopt, false);
}

}  // namespace
