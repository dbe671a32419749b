// The framed socket over a loopback connection.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "net/channel/tcp_channel.h"
#include "net/frame_test_support.h"
#include "net/socket/combine_tcp_socket.h"
#include "net/socket/tcp_connect_socket.h"
#include "net/support/raw_socket.h"
#include "net/support/recorders.h"

namespace {
using net_test::IoThread;
using net_test::Journal;

struct FramedEvent {
  enum Kind { kRecv, kSend, kClose } kind;
  std::vector<uint8_t> bytes;
  bool sending = false;  // whether a packet was still being written at the time
};

class FramedRecorder final : public CKYBICombineTCPSocketSink {
 public:
  void OnRecv(const uint8_t* data, uint32_t len, CKYBICombineTCPSocket*) override {
    events.Add({FramedEvent::kRecv, std::vector<uint8_t>(data, data + len)});
  }
  void OnSend(CKYBICombineTCPSocket* socket) override {
    events.Add({FramedEvent::kSend, {}, static_cast<CKYBCombineTCPSocket*>(socket)->sending()});
  }
  void OnClose(CKYBICombineTCPSocket*) override { events.Add({FramedEvent::kClose, {}}); }

  std::vector<std::vector<uint8_t>> Packets() const {
    std::vector<std::vector<uint8_t>> out;
    for (const FramedEvent& e : events.Events()) {
      if (e.kind == FramedEvent::kRecv) out.push_back(e.bytes);
    }
    return out;
  }
  size_t CountOf(FramedEvent::Kind kind) const {
    size_t n = 0;
    for (const FramedEvent& e : events.Events()) n += e.kind == kind;
    return n;
  }
  Journal<FramedEvent> events;
};

// Reads n bytes from a blocking peer; fewer when it ends first.
std::vector<uint8_t> ReadExactly(net_test::RawSocket peer, size_t n) {
  std::vector<uint8_t> out(n);
  size_t got = 0;
  while (got < n && net_test::RawWaitReadable(peer, 10000)) {
    const int r = net_test::RawRecv(peer, out.data() + got, n - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  out.resize(got);
  return out;
}

class CombineSocketTest : public testing::Test {
 protected:
  void SetUp() override {
    listener_ = net_test::RawListen(&port_);
    ASSERT_NE(listener_, net_test::kNoRaw);
  }
  void TearDown() override {
    io_.Run([&] { framed_.reset(); });
    net_test::RawClose(peer_);
    net_test::RawClose(listener_);
  }
  void Open(uint32_t head_len, PacketLengthFunction function, uint32_t max_size) {
    net_test::ConnectRecorder connected;
    std::unique_ptr<CKYBTCPCnnSocket> connect;
    ASSERT_TRUE(io_.Get([&] {
      connect = std::make_unique<CKYBTCPCnnSocket>();
      connect->SetSink(&connected);
      return connect->Connect("127.0.0.1", port_, 5000);
    }));
    peer_ = net_test::RawAccept(listener_, 5000);
    ASSERT_NE(peer_, net_test::kNoRaw);
    ASSERT_TRUE(connected.results.WaitCount(1));
    ASSERT_TRUE(io_.Get([&] {
      connect.reset();
      framed_ = std::make_unique<CKYBCombineTCPSocket>();
      framed_->SetSink(&recorder_);
      return framed_->SetPacketLenFunc(head_len, function, max_size) &&
             framed_->Attach(connected.handle);
    }));
  }
  uint32_t Send(const std::vector<uint8_t>& packet) {
    return io_.Get(
        [&] { return framed_->Send(packet.data(), static_cast<uint32_t>(packet.size())); });
  }

  IoThread io_;
  net_test::RawSocket listener_ = net_test::kNoRaw;
  net_test::RawSocket peer_ = net_test::kNoRaw;
  uint16_t port_ = 0;
  FramedRecorder recorder_;
  std::unique_ptr<CKYBCombineTCPSocket> framed_;
};

TEST_F(CombineSocketTest, PacketsSurviveRandomSegmentation) {
  Open(kDefaultTcpHeadLen, &GetTcpPacketLength, kDefaultTcpMaxPacketSize);
  std::mt19937 random(20251021);
  std::vector<std::vector<uint8_t>> sent;
  std::vector<uint8_t> stream;
  for (int i = 0; i < 150; ++i) {
    // Now and then larger than the receive buffer, which then grows.
    const uint16_t size = static_cast<uint16_t>(
        i % 25 == 0 ? 9000 : std::uniform_int_distribution<int>(2, 700)(random));
    sent.push_back(net_test::ShortPacket(size, static_cast<uint8_t>(i)));
    stream.insert(stream.end(), sent.back().begin(), sent.back().end());
  }
  // Cut anywhere, also inside heads; each chunk meets a pass of the input/output thread.
  for (size_t at = 0; at < stream.size();) {
    const size_t chunk = std::min<size_t>(stream.size() - at,
                                          std::uniform_int_distribution<size_t>(1, 1500)(random));
    ASSERT_EQ(net_test::RawSend(peer_, stream.data() + at, chunk), static_cast<int>(chunk));
    at += chunk;
    io_.Run([] {});
  }
  ASSERT_TRUE(net_test::Eventually([&] { return recorder_.Packets().size() == sent.size(); }));
  EXPECT_EQ(recorder_.Packets(), sent);
  EXPECT_EQ(io_.Get([&] { return framed_->max_recv_packet_size(); }), 9000u + 128u);
}

TEST_F(CombineSocketTest, PacketsBelowTheLimitPassAndTheLimitCloses) {
  Open(9, &net_test::WideHeadLength, kDefaultTcpMaxPacketSize);
  const std::vector<uint8_t> largest = net_test::WidePacket(kMaxPacketLen - 1);
  const std::vector<uint8_t> too_large = net_test::WidePacket(kMaxPacketLen);

  // Outgoing: the limit is refused and sends nothing; the largest goes out whole.
  EXPECT_EQ(Send(too_large), 0u);
  EXPECT_EQ(Send(largest), largest.size());
  EXPECT_EQ(ReadExactly(peer_, largest.size()), largest);

  // Incoming: the largest is delivered, a head declaring the limit ends the stream.
  ASSERT_EQ(net_test::RawSend(peer_, largest.data(), largest.size()),
            static_cast<int>(largest.size()));
  ASSERT_TRUE(net_test::Eventually([&] { return recorder_.Packets().size() == 1; }));
  EXPECT_EQ(recorder_.Packets()[0], largest);
  ASSERT_EQ(net_test::RawSend(peer_, too_large.data(), 9), 9);
  ASSERT_TRUE(net_test::Eventually([&] { return recorder_.CountOf(FramedEvent::kClose) == 1; }));
  EXPECT_TRUE(ReadExactly(peer_, 1).empty());  // the connection is closed
}

TEST_F(CombineSocketTest, AStalledReaderLosesNoAcceptedByte) {
  net_test::RawSetReceiveBuffer(peer_, 4096);
  Open(kDefaultTcpHeadLen, &GetTcpPacketLength, kDefaultTcpMaxPacketSize);
  std::vector<uint8_t> accepted;
  int refused = 0;
  // Read with each refusal on the socket's own thread: once the test has let go of that thread,
  // the stream may have found room for the rest (space frees as the peer's buffer takes
  // bytes), which is no fault.
  bool sendingWhenRefused = true;
  // Fill every buffer on the way while the peer reads nothing; keep offering packets, so the
  // rest of a cut packet is tried again and again while the stream cannot take it.
  for (int batch = 0; batch < 40 && refused < 200; ++batch) {
    io_.Run([&] {
      for (int i = batch * 100; i < (batch + 1) * 100; ++i) {
        const std::vector<uint8_t> packet =
            net_test::ShortPacket(static_cast<uint16_t>(1000 + i % 3000), static_cast<uint8_t>(i));
        const uint32_t taken = framed_->Send(packet.data(), static_cast<uint32_t>(packet.size()));
        if (taken == packet.size()) {
          accepted.insert(accepted.end(), packet.begin(), packet.end());
        } else {
          EXPECT_EQ(taken, 0u);
          ++refused;
          sendingWhenRefused = sendingWhenRefused && framed_->sending();
        }
      }
    });
  }
  ASSERT_GT(refused, 0) << "the stream never filled up";
  EXPECT_TRUE(sendingWhenRefused) << "a packet was refused while nothing was left to send";
  EXPECT_EQ(ReadExactly(peer_, accepted.size()), accepted);
  // Once the rest has gone out, the socket says it can take more; never before.
  ASSERT_TRUE(net_test::Eventually([&] { return recorder_.CountOf(FramedEvent::kSend) > 0; }));
  for (const FramedEvent& e : recorder_.events.Events()) {
    if (e.kind == FramedEvent::kSend) {
      EXPECT_FALSE(e.sending);
    }
  }
}

TEST_F(CombineSocketTest, RefusesPacketsItsLengthFunctionDisagreesWith) {
  Open(kDefaultTcpHeadLen, &GetTcpPacketLength, kDefaultTcpMaxPacketSize);
  std::vector<uint8_t> wrong = net_test::ShortPacket(8, 9);
  wrong[1] = 7;  // says 7 bytes, is 8
  EXPECT_EQ(Send(wrong), 0u);
  EXPECT_EQ(Send({1}), 0u);
  const std::vector<uint8_t> right = net_test::ShortPacket(5, 3);
  EXPECT_EQ(Send(right), right.size());
  EXPECT_EQ(ReadExactly(peer_, right.size()), right);
}

TEST_F(CombineSocketTest, AHeadShorterThanItselfClosesTheStream) {
  Open(kDefaultTcpHeadLen, &GetTcpPacketLength, kDefaultTcpMaxPacketSize);
  const uint8_t head[2] = {0, 1};
  ASSERT_EQ(net_test::RawSend(peer_, head, 2), 2);
  ASSERT_TRUE(net_test::Eventually([&] { return recorder_.CountOf(FramedEvent::kClose) == 1; }));
  EXPECT_EQ(recorder_.CountOf(FramedEvent::kRecv), 0u);
  EXPECT_TRUE(ReadExactly(peer_, 1).empty());
}

// The counted sink is kept with a reference and used while no plain sink is set.
class CountedSink final : public CKYBICombineTCPSocketSinkRef {
 public:
  void OnRecv(const uint8_t* data, uint32_t len, CKYBICombineTCPSocket*) override {
    packets.Add(std::vector<uint8_t>(data, data + len));
  }
  void OnSend(CKYBICombineTCPSocket*) override {}
  void OnClose(CKYBICombineTCPSocket*) override {}
  Journal<std::vector<uint8_t>> packets;
};

TEST_F(CombineSocketTest, ACountedSinkIsHeldAndHeard) {
  Open(kDefaultTcpHeadLen, &GetTcpPacketLength, kDefaultTcpMaxPacketSize);
  AVScopePtr<CountedSink> sink = MakeRef<CountedSink>();
  io_.Run([&] {
    framed_->SetSink(nullptr);
    framed_->SetSinkRef(sink.get());
  });
  EXPECT_EQ(sink->RefCountForTest(), 2u);
  const std::vector<uint8_t> packet = net_test::ShortPacket(4, 1);
  ASSERT_EQ(net_test::RawSend(peer_, packet.data(), packet.size()), 4);
  ASSERT_TRUE(sink->packets.WaitCount(1));
  EXPECT_EQ(sink->packets.Events()[0], packet);
  io_.Run([&] { framed_.reset(); });
  EXPECT_EQ(sink->RefCountForTest(), 1u);
}

}  // namespace
