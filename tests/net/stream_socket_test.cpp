// The connect socket and the stream socket over loopback connections.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/socket/fe_socket.h"
#include "net/socket/tcp_connect_socket.h"
#include "net/socket/tcp_socket.h"
#include "net/support/raw_socket.h"
#include "net/support/recorders.h"

namespace {
using net_test::ConnectRecorder;
using net_test::IoThread;
using net_test::Journal;

struct StreamEvent {
  enum Kind { kRecv, kSend, kClose } kind;
  std::string bytes;
};

// Reads what is pending on every OnRecv.
class StreamRecorder final : public CKYBITCPSocketSink {
 public:
  void OnRecv(CKYBITCPSocket* socket) override {
    std::string got(socket->GetRecvableSize(), '\0');
    const int32_t n =
        socket->Recv(reinterpret_cast<uint8_t*>(got.data()), static_cast<uint32_t>(got.size()));
    got.resize(n > 0 ? static_cast<size_t>(n) : 0);
    events.Add({StreamEvent::kRecv, got});
    if (destroy_on_recv) destroy_on_recv();
  }
  void OnSend(CKYBITCPSocket*) override { events.Add({StreamEvent::kSend, {}}); }
  void OnClose(CKYBITCPSocket*) override { events.Add({StreamEvent::kClose, {}}); }

  size_t CountOf(StreamEvent::Kind kind) const {
    size_t n = 0;
    for (const StreamEvent& e : events.Events()) n += e.kind == kind;
    return n;
  }
  Journal<StreamEvent> events;
  std::function<void()> destroy_on_recv;
};

class StreamSocketTest : public testing::Test {
 protected:
  void SetUp() override {
    listener_ = net_test::RawListen(&port_);
    ASSERT_NE(listener_, net_test::kNoRaw);
  }
  void TearDown() override {
    io_.Run([&] {
      connect_.reset();
      stream_.reset();
    });
    net_test::RawClose(peer_);
    net_test::RawClose(listener_);
  }
  // Connects through the connect socket and hands the handle to a stream socket.
  void ConnectStream() {
    ASSERT_TRUE(io_.Get([&] {
      connect_ = std::make_unique<CKYBTCPCnnSocket>();
      connect_->SetSink(&connected_);
      return connect_->Connect("127.0.0.1", port_, 5000);
    }));
    peer_ = net_test::RawAccept(listener_, 5000);
    ASSERT_NE(peer_, net_test::kNoRaw);
    ASSERT_TRUE(connected_.results.WaitCount(1));
    ASSERT_TRUE(connected_.results.Events()[0].success);
    ASSERT_NE(connected_.handle, kNoSocket);
    ASSERT_TRUE(io_.Get([&] {
      connect_.reset();
      stream_ = std::make_unique<CKYBTCPSocket>();
      stream_->SetSink(&recorder_);
      return stream_->Attach(connected_.handle);
    }));
  }
  std::string ReceivedText() const {
    std::string all;
    for (const StreamEvent& e : recorder_.events.Events()) all += e.bytes;
    return all;
  }

  IoThread io_;
  net_test::RawSocket listener_ = net_test::kNoRaw;
  net_test::RawSocket peer_ = net_test::kNoRaw;
  uint16_t port_ = 0;
  ConnectRecorder connected_;
  StreamRecorder recorder_;
  std::unique_ptr<CKYBTCPCnnSocket> connect_;
  std::unique_ptr<CKYBTCPSocket> stream_;
};

TEST_F(StreamSocketTest, CarriesBytesBothWaysUntilThePeerCloses) {
  ConnectStream();
  EXPECT_FALSE(connected_.results.Events()[0].by_error);
  ASSERT_EQ(net_test::RawSend(peer_, "hello", 5), 5);
  ASSERT_TRUE(net_test::Eventually([&] { return ReceivedText() == "hello"; }));

  EXPECT_EQ(io_.Get([&] { return stream_->Send(reinterpret_cast<const uint8_t*>("world"), 5); }),
            5);
  char got[5];
  ASSERT_TRUE(net_test::RawWaitReadable(peer_, 5000));
  ASSERT_EQ(net_test::RawRecv(peer_, got, 5), 5);
  EXPECT_EQ(std::string(got, 5), "world");

  uint32_t address = 0;
  uint16_t port = 0;
  EXPECT_TRUE(io_.Get([&] { return stream_->GetPeerAddr(&address, &port); }));
  EXPECT_EQ(address, net_test::LoopbackAddress());
  EXPECT_EQ(port, port_);

  // A refused send still asks for the next writable event.
  const size_t sends = recorder_.CountOf(StreamEvent::kSend);
  EXPECT_EQ(io_.Get([&] { return stream_->Send(nullptr, 4); }), -1);
  EXPECT_EQ(io_.Get([&] { return stream_->Send(reinterpret_cast<const uint8_t*>("x"), 0); }), -1);
  EXPECT_TRUE(net_test::Eventually([&] { return recorder_.CountOf(StreamEvent::kSend) > sends; }));

  net_test::RawClose(peer_);
  peer_ = net_test::kNoRaw;
  ASSERT_TRUE(net_test::Eventually([&] { return recorder_.CountOf(StreamEvent::kClose) == 1; }));
  EXPECT_EQ(recorder_.events.Events().back().kind, StreamEvent::kClose);
  EXPECT_EQ(io_.Get([&] { return stream_->GetHandle(); }), kNoSocket);
  io_.Run([] {});
  EXPECT_EQ(recorder_.CountOf(StreamEvent::kClose), 1u);
}

TEST_F(StreamSocketTest, ASinkMayDestroyItsSocketInsideOnRecv) {
  ConnectStream();
  recorder_.destroy_on_recv = [&] { stream_.reset(); };
  // Readable and writable in the same pass: after the socket is gone, nothing more comes.
  io_.Run([&] {
    net_test::RawSend(peer_, "bye", 3);
    stream_->Send(reinterpret_cast<const uint8_t*>("x"), 1);
  });
  ASSERT_TRUE(net_test::Eventually([&] { return !io_.Get([&] { return stream_ != nullptr; }); }));
  const size_t events = recorder_.events.Count();
  io_.Run([] {});
  io_.Run([] {});
  EXPECT_EQ(recorder_.events.Count(), events);
  EXPECT_EQ(recorder_.events.Events().back().kind, StreamEvent::kRecv);
}

TEST_F(StreamSocketTest, ConnectsThatCannotWorkSayWhy) {
  uint16_t closed_port = 0;
  net_test::RawClose(net_test::RawListen(&closed_port));
  const bool started = io_.Get([&] {
    connect_ = std::make_unique<CKYBTCPCnnSocket>();
    connect_->SetSink(&connected_);
    return connect_->Connect("127.0.0.1", closed_port, 5000);
  });
  if (started) {
    ASSERT_TRUE(connected_.results.WaitCount(1));
    EXPECT_FALSE(connected_.results.Events()[0].success);
    EXPECT_TRUE(connected_.results.Events()[0].by_error);
  }
  // Names that do not resolve are refused at once, and nothing is reported later.
  const size_t before = connected_.results.Count();
  EXPECT_FALSE(io_.Get([&] { return connect_->Connect(nullptr, port_, 5000); }));
  EXPECT_FALSE(io_.Get([&] { return connect_->Connect("", port_, 5000); }));
  io_.Run([] {});
  EXPECT_EQ(connected_.results.Count(), before);
}

TEST(StreamSocketDeadlineTest, AConnectWithoutAnswerEndsAtItsDeadline) {
  ManualClock clock;
  IoThread io(clock);
  uint16_t port = 0;
  // The first connection fills the queue; the next is never answered.
  const net_test::RawSocket listener = net_test::RawListen(&port, 0);
  const net_test::RawSocket first = net_test::RawConnect(port);
  ASSERT_NE(first, net_test::kNoRaw);
  ConnectRecorder connected;
  std::unique_ptr<CKYBTCPCnnSocket> socket;
  ASSERT_TRUE(io.Get([&] {
    socket = std::make_unique<CKYBTCPCnnSocket>();
    socket->SetSink(&connected);
    return socket->Connect("127.0.0.1", port, 3000);
  }));
  clock.Advance(2999);
  io.Run([] {});
  io.Run([] {});
  EXPECT_EQ(connected.results.Count(), 0u);
  clock.Advance(1);
  ASSERT_TRUE(connected.results.WaitCount(1));
  EXPECT_FALSE(connected.results.Events()[0].success);
  EXPECT_FALSE(connected.results.Events()[0].by_error);
  io.Run([&] { socket.reset(); });
  net_test::RawClose(first);
  net_test::RawClose(listener);
}

// Writes down what one event-driven socket hands its owner.
class PassRecorder final : public CKYBFESocketSink {
 public:
  void OnRead() override { heard += "read "; }
  void OnWrite() override { heard += "write "; }
  void OnClose() override { heard += "close "; }
  void OnTimeOut() override { heard += "timeout "; }
  std::string heard;
};

TEST(EventPassTest, APeerEndInTheSamePassAsWritableEndsThePass) {
  uint16_t port = 0;
  const net_test::RawSocket listener = net_test::RawListen(&port);
  ASSERT_NE(listener, net_test::kNoRaw);
  const SocketHandle handle = kybsocket_create(true);
  ASSERT_NE(handle, kNoSocket);
  ASSERT_TRUE(kybsocket_connect(handle, "127.0.0.1", port));
  const net_test::RawSocket peer = net_test::RawAccept(listener, 5000);
  ASSERT_NE(peer, net_test::kNoRaw);
  net_test::RawClose(peer);
  // The peer's end has arrived: the stream reads as readable with nothing pending.
  ASSERT_TRUE(net_test::RawWaitReadable(handle, 5000));

  PassRecorder recorder;
  CKYBFESocket socket;
  socket.SetSink(&recorder);
  socket.SetHandle(handle);
  IFEventTarget& target = socket;
  AVScopePtr<CFEventProxy> proxy = MakeRef<CFEventProxy>(&target);
  proxy->Dispatch(kFEventRead | kFEventWrite | kFEventTimeout);
  EXPECT_EQ(recorder.heard, "close ");
  EXPECT_EQ(socket.handle(), kNoSocket);
  proxy->Detach();
  net_test::RawClose(listener);
}

}  // namespace
