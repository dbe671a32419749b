// The room's media path sends on the channels from its own thread while the channel's
// input/output thread writes, reads and finally tears the channel down.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "net/channel/tcp_channel.h"
#include "net/channel/udp_channel.h"
#include "net/frame_test_support.h"
#include "net/support/raw_socket.h"
#include "net/support/recorders.h"

namespace {
using net_test::ChannelEvent;
using net_test::ChannelRecorder;
using net_test::IoThread;

// A frame of the 2-byte length form carrying its sequence number.
std::vector<uint8_t> SequencedFrame(uint32_t sequence) {
  std::vector<uint8_t> frame = net_test::ShortPacket(static_cast<uint16_t>(40 + sequence % 200), 0);
  StoreBig(frame.data() + 2, sequence, 4);
  return frame;
}

// Sends frames from its own thread until told to stop, then gives up its reference there.
class MediaSender {
 public:
  MediaSender(AVScopePtr<CBIIChannel> channel, bool cancel_some)
      : thread_([this, channel = std::move(channel), cancel_some]() mutable {
          for (uint32_t sequence = 1; !stop_.load(); ++sequence) {
            uint32_t id = 0;
            channel->SendData(SequencedFrame(sequence), &id, 1, 0, false);
            if (cancel_some && sequence % 10 == 0) channel->CancelSend(id);
            sent_.store(sequence);
            if (sequence % 64 == 0) std::this_thread::yield();
          }
          channel.reset();
        }) {}
  ~MediaSender() { Stop(); }
  uint32_t sent() const { return sent_.load(); }
  void Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<uint32_t> sent_{0};
  std::thread thread_;
};

TEST(ChannelThreadedTest, TcpFramesFromTheMediaThreadArriveWholeAndInOrder) {
  IoThread io;
  uint16_t port = 0;
  const net_test::RawSocket listener = net_test::RawListen(&port);
  AVScopePtr<ChannelRecorder> sink = MakeRef<ChannelRecorder>();
  AVScopePtr<CBIITCPChannel> channel;
  io.Run([&] {
    channel = CreateTcpChannel();
    channel->SetSink(sink.get());
    channel->Connect(net_test::LoopbackAddress(), port);
  });
  const net_test::RawSocket server = net_test::RawAccept(listener, 10000);
  ASSERT_NE(server, net_test::kNoRaw);
  ASSERT_TRUE(sink->WaitFor(ChannelEvent::kConnect, 1));

  // The server reads frames until the connection ends.
  std::vector<uint32_t> sequences;
  bool whole = true;
  std::thread reader([&] {
    std::vector<uint8_t> stream;
    uint8_t buffer[4096];
    while (net_test::RawWaitReadable(server, 10000)) {
      const int n = net_test::RawRecv(server, buffer, sizeof buffer);
      if (n <= 0) break;
      stream.insert(stream.end(), buffer, buffer + n);
      size_t at = 0;
      while (stream.size() - at >= 2) {
        const size_t len = LoadBig(stream.data() + at, 2);
        if (stream.size() - at < len) break;
        const uint32_t sequence = static_cast<uint32_t>(LoadBig(stream.data() + at + 2, 4));
        whole = whole && std::vector<uint8_t>(stream.begin() + at, stream.begin() + at + len) ==
                             SequencedFrame(sequence);
        sequences.push_back(sequence);
        at += len;
      }
      stream.erase(stream.begin(), stream.begin() + at);
    }
  });

  {
    MediaSender sender(AVScopePtr<CBIIChannel>(channel), false);
    ASSERT_TRUE(net_test::Eventually([&] { return sender.sent() >= 3000; }));
  }
  io.Run([&] { channel->ForceAllTimeOut(kSilentTimeOutReason); });
  reader.join();
  EXPECT_TRUE(whole);
  ASSERT_FALSE(sequences.empty());
  // A frame the socket could not take spends its one try; the others keep their order.
  for (size_t i = 1; i < sequences.size(); ++i) ASSERT_LT(sequences[i - 1], sequences[i]);
  io.Run([&] { channel.reset(); });
  net_test::RawClose(server);
  net_test::RawClose(listener);
}

struct Kind {
  const char* name;
  std::function<AVScopePtr<CBIIChannel>()> make;
};

TEST(ChannelThreadedTest, SendingWhileTheChannelIsTornDownIsClean) {
  const Kind kinds[] = {
      {"tcp", [] { return AVScopePtr<CBIIChannel>(CreateTcpChannel()); }},
      {"udp", [] { return AVScopePtr<CBIIChannel>(MakeRef<CBIUDPChannel>()); }},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    IoThread io;
    uint16_t tcp_port = 0, udp_port = 0;
    const net_test::RawSocket listener = net_test::RawListen(&tcp_port);
    const net_test::RawSocket udp_server = net_test::RawUdp(&udp_port);
    const bool tcp = kind.name[0] == 't';
    AVScopePtr<ChannelRecorder> sink = MakeRef<ChannelRecorder>();
    AVScopePtr<CBIIChannel> channel;
    io.Run([&] {
      channel = kind.make();
      channel->SetSink(sink.get());
      channel->Connect(net_test::LoopbackAddress(), tcp ? tcp_port : udp_port);
    });
    net_test::RawSocket server = net_test::kNoRaw;
    if (tcp) server = net_test::RawAccept(listener, 10000);
    ASSERT_TRUE(sink->WaitFor(ChannelEvent::kConnect, 1));
    EXPECT_EQ(sink->RefCountForTest(), 2u);

    MediaSender sender(AVScopePtr<CBIIChannel>(channel), true);
    ASSERT_TRUE(net_test::Eventually([&] { return sender.sent() >= 500; }));
    // The channel's own thread lets go first; the media thread still sends.
    io.Run([&] {
      channel->ForceAllTimeOut(0);
      channel.reset();
    });
    const uint32_t at_teardown = sender.sent();
    ASSERT_TRUE(net_test::Eventually([&] { return sender.sent() >= at_teardown + 500; }));
    sender.Stop();
    // The last reference went on the media thread; the channel ends on its own thread.
    ASSERT_TRUE(net_test::Eventually([&] { return sink->RefCountForTest() == 1; }));
    EXPECT_EQ(io.Get([&] { return io.task()->registry()->count(); }), 0u);
    net_test::RawClose(server);
    net_test::RawClose(udp_server);
    net_test::RawClose(listener);
  }
}

}  // namespace
