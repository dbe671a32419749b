// Tunnels through an HTTP proxy with CONNECT: against a proxy scripted here, byte for byte,
// and through the real tinyproxy.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/channel/tcp_channel.h"
#include "net/frame_test_support.h"
#include "net/proxy/http_proxy_socket.h"
#include "net/proxy/proxy_settings.h"
#include "net/support/proxy_fixture.h"
#include "net/support/raw_io.h"
#include "net/support/recorders.h"
#include "platform/crypto/base64.h"

namespace {
using net_test::ChannelEvent;
using net_test::ChannelRecorder;
using net_test::IoThread;

// The target the channel asks for; the scripted proxy never goes there.
constexpr const char* kTargetText = "10.9.8.7";
constexpr uint16_t kTargetPort = 4321;

// The request is compared as one string, so the order of the header lines, their spelling and the
// closing blank line are all part of what is expected.
std::string PlainRequest(const std::string& target) {
  return "CONNECT " + target + " HTTP/1.1\r\nHost: " + target +
         "\r\nAccept: */*\r\nContent-Type: text/html\r\nProxy-Connection: Keep-Alive\r\n"
         "Content-length: 0\r\n\r\n";
}

// The same request with one more line between Host and Accept. The credentials come in as
// "user:password" and are encoded here.
std::string CredentialRequest(const std::string& target, const std::string& credentials) {
  return "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\nProxy-Authorization: Basic " +
         Base64Encode(std::string_view(credentials)) +
         "\r\nAccept: */*\r\nContent-Type: text/html\r\nProxy-Connection: Keep-Alive\r\n"
         "Content-length: 0\r\n\r\n";
}

// The body length is zero, so the blank line ends the whole answer and nothing is left to read on
// that connection.
const std::string kChallenge =
    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"x\"\r\n"
    "Content-Length: 0\r\n\r\n";

// The test thread plays the proxy with raw sockets, while the channel lives on the thread of io_.
// Calls on the channel therefore go through io_.Run, and its results come back through sink_.
class HttpProxyTest : public testing::Test {
 protected:
  void SetUp() override {
    // Listening comes first because it yields the port that the settings have to name.
    proxy_ = net_test::RawListen(&proxy_port_);
    ASSERT_NE(proxy_, net_test::kNoRaw);
    UseProxy(proxy_port_, std::nullopt, std::nullopt);
    io_.Run([&] {
      channel_ = CreateTcpChannel();
      channel_->SetSink(sink_.get());
    });
  }
  // The channel is released on its own thread before the sockets are closed. The settings are
  // shared by the whole process, so they go back to the default or a later test would still use
  // this proxy.
  void TearDown() override {
    io_.Run([&] { channel_.reset(); });
    SetProxySettings(ProxySettings{});
    for (net_test::RawSocket s : peers_) net_test::RawClose(s);
    net_test::RawClose(proxy_);
  }
  void UseProxy(uint16_t port, std::optional<std::string> user,
                std::optional<std::string> password) {
    ProxySettings settings;
    settings.type = kProxyHttp;
    settings.host = "127.0.0.1";
    settings.port = port;
    settings.user = std::move(user);
    settings.password = std::move(password);
    // Tests call this again after SetUp has made the channel, and the new credentials still count:
    // they have to be in place before Connect, not before the channel is created.
    SetProxySettings(settings);
  }
  void ConnectChannel(uint32_t address, uint16_t port) {
    io_.Run([&] { channel_->Connect(address, port); });
  }
  void ConnectToTarget() {
    uint32_t address = 0;
    ParseDottedQuad(kTargetText, &address);
    ConnectChannel(address, kTargetPort);
  }
  // The next connection to the scripted proxy.
  net_test::RawSocket Accept(int timeout_ms = 10000) {
    const net_test::RawSocket s = net_test::RawAccept(proxy_, timeout_ms);
    // Remembered for TearDown to close. A test that closes a peer itself has to take it out of the
    // list.
    if (s != net_test::kNoRaw) peers_.push_back(s);
    return s;
  }
  // Looks at the first connect event recorded, so a test that connects more than once must clear
  // the events in between.
  bool Connected() {
    return sink_->WaitFor(ChannelEvent::kConnect, 1) &&
           sink_->Of(ChannelEvent::kConnect)[0].success;
  }
  // Not the opposite of Connected(): if no event arrives in time, both are false. A refusal has to
  // be reported to count.
  bool Refused() {
    return sink_->WaitFor(ChannelEvent::kConnect, 1) &&
           !sink_->Of(ChannelEvent::kConnect)[0].success;
  }
  const std::string target_ = std::string(kTargetText) + ":" + std::to_string(kTargetPort);

  // Declared before io_, which is built with a reference to it, and so also destroyed after it.
  ManualClock clock_;
  IoThread io_{clock_};
  AVScopePtr<ChannelRecorder> sink_ = MakeRef<ChannelRecorder>();
  AVScopePtr<CBIITCPChannel> channel_;
  net_test::RawSocket proxy_ = net_test::kNoRaw;
  uint16_t proxy_port_ = 0;
  std::vector<net_test::RawSocket> peers_;
};

TEST_F(HttpProxyTest, ATunnelStandsOnA200AndKeepsTheBytesBehindTheReply) {
  ConnectToTarget();
  const net_test::RawSocket peer = Accept();
  ASSERT_NE(peer, net_test::kNoRaw);
  EXPECT_EQ(net_test::ReadThrough(peer, "\r\n\r\n"), PlainRequest(target_));
  // The reply comes in two parts, the second with the tunnel's first frame behind it.
  ASSERT_TRUE(net_test::SendText(peer, "HTTP/1.1 200 Connection established\r\n"));
  // Two empty rounds give the I/O thread the chance to take in the first part by itself. Without
  // them both parts could be read together, and a reply cut in the middle would go untested.
  io_.Run([] {});
  io_.Run([] {});
  const std::vector<uint8_t> early = net_test::ShortPacket(30, 5);
  std::string rest = "Proxy-agent: scripted\r\n\r\n";
  rest.append(early.begin(), early.end());
  ASSERT_TRUE(net_test::SendText(peer, rest));
  ASSERT_TRUE(Connected());
  ASSERT_TRUE(sink_->WaitFor(ChannelEvent::kRecv, 1));
  // What follows the blank line already belongs to the tunnel. It has to come out as a frame,
  // neither lost with the reply nor mixed with its header lines.
  EXPECT_EQ(sink_->Of(ChannelEvent::kRecv)[0].bytes, early);

  const std::vector<uint8_t> frame = net_test::ShortPacket(12, 9);
  io_.Run([&] { channel_->SendData(frame, nullptr, 1, 0, false); });
  EXPECT_EQ(net_test::ReadExactly(peer, frame.size()), frame);
}

TEST_F(HttpProxyTest, AChallengeGetsOneMoreConnectionWithCredentials) {
  // Long enough for a Base64 text beyond 76 characters, which must stay on one line.
  const std::string user(40, 'u'), password = std::string(39, 'p') + "!";
  UseProxy(proxy_port_, user, password);
  ConnectToTarget();
  net_test::RawSocket first = Accept();
  ASSERT_NE(first, net_test::kNoRaw);
  // The first request carries no credentials although they are set; they are given when the proxy
  // asks for them.
  EXPECT_EQ(net_test::ReadThrough(first, "\r\n\r\n"), PlainRequest(target_));
  ASSERT_TRUE(net_test::SendText(first, kChallenge));
  net_test::RawSocket second = Accept();
  ASSERT_NE(second, net_test::kNoRaw);
  EXPECT_EQ(net_test::ReadThrough(second, "\r\n\r\n"),
            CredentialRequest(target_, user + ":" + password));
  // The challenged connection is dropped, not reused for the second request.
  EXPECT_TRUE(net_test::Ended(first));
  ASSERT_TRUE(net_test::SendText(second, "HTTP/1.1 200 OK\r\n\r\n"));
  EXPECT_TRUE(Connected());
}

TEST_F(HttpProxyTest, ASecondChallengeFails) {
  UseProxy(proxy_port_, std::string("user"), std::nullopt);
  ConnectToTarget();
  ASSERT_TRUE(net_test::SendText(Accept(), kChallenge));
  const net_test::RawSocket second = Accept();
  ASSERT_NE(second, net_test::kNoRaw);
  // No password set: an empty one.
  EXPECT_EQ(net_test::ReadThrough(second, "\r\n\r\n"), CredentialRequest(target_, "user:"));
  ASSERT_TRUE(net_test::SendText(second, kChallenge));
  EXPECT_TRUE(Refused());
  // With a wait of 0 this looks for a connection already queued. A third attempt would show up
  // here.
  EXPECT_EQ(net_test::RawAccept(proxy_, 0), net_test::kNoRaw);
}

TEST_F(HttpProxyTest, AChallengeWithoutCredentialsToGiveFailsAtOnce) {
  struct Case {
    const char* name;
    // The long name has 128 bytes and makes 129 with the colon, before Base64 lengthens it by a
    // third.
    std::optional<std::string> user;
  } const cases[] = {{"no user name", std::nullopt},
                     {"credentials too long for the request", std::string(128, 'u')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseProxy(proxy_port_, c.user, std::nullopt);
    // All cases share one channel and one sink, so the refusal of the case before must not be
    // taken for this one's.
    sink_->events.Clear();
    ConnectToTarget();
    ASSERT_TRUE(net_test::SendText(Accept(), kChallenge));
    EXPECT_TRUE(Refused());
    // A new connection would have been made before the failure was reported.
    EXPECT_EQ(net_test::RawAccept(proxy_, 0), net_test::kNoRaw);
  }
}

TEST_F(HttpProxyTest, RepliesThatAreNoTunnel) {
  struct Case {
    const char* name;
    // An empty text means that the proxy closes the connection instead of answering. The 5000
    // bytes hold no blank line, so that reply never reaches its end.
    std::string reply;
  } const cases[] = {
      {"no space at all", "garbage\r\n\r\n"},
      {"forbidden", "HTTP/1.1 403 Forbidden\r\n\r\n"},
      {"no status digits", "HTTP/1.1 OK\r\n\r\n"},
      {"a head without end", std::string(5000, 'x')},
      {"closed without a reply", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_->events.Clear();
    ConnectToTarget();
    const net_test::RawSocket peer = Accept();
    ASSERT_NE(peer, net_test::kNoRaw);
    // The request is read first, so the socket is waiting for its answer when the reply or the
    // close comes.
    net_test::ReadThrough(peer, "\r\n\r\n");
    if (c.reply.empty()) {
      net_test::RawClose(peer);
      // Accept put this peer last in the list. It is closed already, and a second close in
      // TearDown could hit another socket that was given the same number.
      peers_.pop_back();
    } else {
      ASSERT_TRUE(net_test::SendText(peer, c.reply));
    }
    // The manual clock stands still in this test, so the refusal has to come from the reply or the
    // close and not from a time-out.
    EXPECT_TRUE(Refused());
  }
}

TEST_F(HttpProxyTest, AProxyThatNeverAnswersTimesOut) {
  ConnectToTarget();
  const net_test::RawSocket peer = Accept();
  // Reading the request shows that the connection to the proxy stands, so the time that runs out
  // is the one for the answer.
  ASSERT_FALSE(net_test::ReadThrough(peer, "\r\n\r\n").empty());
  // One millisecond short of the limit. The two empty rounds let a timer that is due too early
  // fire before the events are counted.
  clock_.Advance(kTcpConnectTimeoutMs - 1);
  io_.Run([] {});
  io_.Run([] {});
  EXPECT_EQ(sink_->CountOf(ChannelEvent::kConnect), 0u);
  clock_.Advance(1);
  EXPECT_TRUE(Refused());
}

TEST_F(HttpProxyTest, TargetsThatCannotStandInARequestAreRefusedAtOnce) {
  // The host goes into the request as it is: a line break would add a header line of its own, and
  // a space would split the request line.
  const char* hosts[] = {"evil\r\nX-Injected: 1", "two words", "", nullptr};
  for (const char* host : hosts) {
    EXPECT_FALSE(io_.Get([&] {
      // The socket is made, used and destroyed inside one call on the I/O thread.
      CKYBHttpProxyTCPCnnSocket socket(ProxyEndpoint{"127.0.0.1", proxy_port_});
      return socket.Connect(host, 80, 5000);
    })) << (host ? host : "null");
  }
  EXPECT_FALSE(io_.Get([&] {
    CKYBHttpProxyTCPCnnSocket socket(ProxyEndpoint{"127.0.0.1", proxy_port_});
    // Zero time and port 0 are each refused. The result is false just when both calls are.
    return socket.Connect("host", 80, 0) || socket.Connect("host", 0, 5000);
  }));
  EXPECT_EQ(net_test::RawAccept(proxy_, 0), net_test::kNoRaw);
}

// Through the real tinyproxy to a server of this test.
class TinyproxyTest : public testing::Test {
 protected:
  void SetUp() override {
    // A skip leaves SetUp at once, but TearDown still runs, then with server_ still at kNoRaw.
    if (auto why = net_test::ProxyFixture::Get().Unavailable("tinyproxy")) GTEST_SKIP() << *why;
    server_ = net_test::RawListen(&server_port_);
    ASSERT_NE(server_, net_test::kNoRaw);
  }
  void TearDown() override {
    SetProxySettings(ProxySettings{});
    net_test::RawClose(server_);
  }
  // Opens a channel through the proxy; the sink's first event tells how it went.
  AVScopePtr<CBIITCPChannel> Open(uint16_t proxy_port, std::optional<std::string> user,
                                  std::optional<std::string> password) {
    // Filled by position, so this depends on the order of the fields: type, host, port, user,
    // password.
    ProxySettings settings{kProxyHttp, "127.0.0.1", proxy_port, std::move(user),
                           std::move(password)};
    SetProxySettings(settings);
    AVScopePtr<CBIITCPChannel> channel;
    io_.Run([&] {
      channel = CreateTcpChannel();
      channel->SetSink(sink_.get());
      channel->Connect(net_test::LoopbackAddress(), server_port_);
    });
    // The caller has to release the channel with io_.Run, as the tests below do, so that it ends
    // on the thread it was made on.
    return channel;
  }
  // A failed ASSERT leaves just this method. The calling test goes on and still releases its
  // channel.
  void ExchangeFrames(CBIITCPChannel* channel) {
    // The tunnel's far end is the proxy's own connection to this server, so accepting it gives the
    // peer for the frames.
    const net_test::RawSocket peer = net_test::RawAccept(server_, 10000);
    ASSERT_NE(peer, net_test::kNoRaw);
    ASSERT_TRUE(sink_->WaitFor(ChannelEvent::kConnect, 1));
    ASSERT_TRUE(sink_->Of(ChannelEvent::kConnect)[0].success);
    const std::vector<uint8_t> up = net_test::ShortPacket(3000, 1);
    const std::vector<uint8_t> down = net_test::ShortPacket(4000, 2);
    io_.Run([&] { channel->SendData(up, nullptr, 1, 0, false); });
    EXPECT_EQ(net_test::ReadExactly(peer, up.size()), up);
    ASSERT_TRUE(net_test::SendBytes(peer, down));
    ASSERT_TRUE(sink_->WaitFor(ChannelEvent::kRecv, 1));
    EXPECT_EQ(sink_->Of(ChannelEvent::kRecv)[0].bytes, down);
    net_test::RawClose(peer);
  }

  IoThread io_;
  AVScopePtr<ChannelRecorder> sink_ = MakeRef<ChannelRecorder>();
  net_test::RawSocket server_ = net_test::kNoRaw;
  uint16_t server_port_ = 0;
};

TEST_F(TinyproxyTest, CarriesFramesThroughTheTunnel) {
  AVScopePtr<CBIITCPChannel> channel =
      Open(net_test::ProxyFixture::Get().Port("http_port"), std::nullopt, std::nullopt);
  ExchangeFrames(channel.get());
  io_.Run([&] { channel.reset(); });
}

TEST_F(TinyproxyTest, AnswersItsChallengeWithThePassword) {
  const net_test::ProxyFixture& proxies = net_test::ProxyFixture::Get();
  AVScopePtr<CBIITCPChannel> channel =
      Open(proxies.Port("http_auth_port"), proxies.Value("user"), proxies.Value("password"));
  ExchangeFrames(channel.get());
  io_.Run([&] { channel.reset(); });
}

TEST_F(TinyproxyTest, AWrongPasswordIsRefused) {
  const net_test::ProxyFixture& proxies = net_test::ProxyFixture::Get();
  AVScopePtr<CBIITCPChannel> channel =
      Open(proxies.Port("http_auth_port"), proxies.Value("user"), std::string("wrong"));
  // Waits for the event before looking at it: a proxy that is slow to answer must not pass for one
  // that refuses.
  ASSERT_TRUE(sink_->WaitFor(ChannelEvent::kConnect, 1));
  EXPECT_FALSE(sink_->Of(ChannelEvent::kConnect)[0].success);
  io_.Run([&] { channel.reset(); });
}

}  // namespace
