#include "audio/device/reframer.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

TEST(Reframer, FrameSizesFollowTheFormat) {
  CWWCRepacket r;
  EXPECT_EQ(r.frameSize(), 3840u);
  EXPECT_EQ(r.capacity(), 192000u);
  r.SetFormat(44100, 2);
  EXPECT_EQ(r.frameSize(), 3528u);
  r.SetFormat(8000, 1);
  EXPECT_EQ(r.frameSize(), 320u);
}

// Packets of 441 sample frames at 44100 Hz stereo give a frame every second packet.
TEST(Reframer, TenMillisecondPacketsGiveAFrameEverySecondPacket) {
  CWWCRepacket r;
  r.SetFormat(44100, 2);
  std::vector<uint8_t> packet(1764, 7);
  std::vector<uint8_t> frame(3528);
  for (int i = 0; i < 6; ++i) {
    r.MarkPacket(1000000 + i * 100000);
    r.ReceivePacket(packet);
    uint64_t time = 0;
    EXPECT_EQ(r.TakeFrame(frame, &time), i % 2 == 1) << i;
    // The frame began one frame before the end of the packet that completed it.
    if (i % 2 == 1) {
      EXPECT_EQ(time, static_cast<uint64_t>(1000000 + (i - 1) * 100000)) << i;
    }
  }
}

// A packet of two frames: the second frame began 20 ms after the packet's time.
TEST(Reframer, ALongPacketsLaterFramesAreYounger) {
  CWWCRepacket r;
  r.SetFormat(8000, 1);
  std::vector<uint8_t> packet(640, 3);
  std::vector<uint8_t> frame(320);
  r.MarkPacket(5000000);
  r.ReceivePacket(packet);
  uint64_t first = 0, second = 0;
  ASSERT_TRUE(r.TakeFrame(frame, &first));
  ASSERT_TRUE(r.TakeFrame(frame, &second));
  EXPECT_EQ(first, 5000000u);
  EXPECT_EQ(second, 5200000u);
}

// Any sequence of packet sizes comes out as the same bytes, cut into whole frames, with the
// silent packets as zeros of their full length.
TEST(Reframer, RandomPacketSizesReproduceTheInput) {
  std::mt19937 random(20261228);
  for (const uint32_t rate : {48000u, 44100u, 16000u}) {
    CWWCRepacket r;
    r.SetFormat(rate, 2);
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
    std::vector<uint8_t> frame(r.frameSize());
    uint8_t next = 0;
    for (int p = 0; p < 3000; ++p) {
      const uint32_t bytes = 4 * (random() % 1200);
      if (random() % 10 == 0) {
        r.ReceiveSilence(bytes, 0);
        in.insert(in.end(), bytes, 0);
      } else {
        std::vector<uint8_t> packet(bytes);
        for (uint8_t& b : packet) b = ++next;
        r.MarkPacket(0);
        r.ReceivePacket(packet);
        in.insert(in.end(), packet.begin(), packet.end());
      }
      while (r.TakeFrame(frame, nullptr)) out.insert(out.end(), frame.begin(), frame.end());
      ASSERT_LT(r.count(), r.frameSize());
    }
    ASSERT_EQ(out.size(), in.size() / r.frameSize() * r.frameSize()) << rate;
    EXPECT_TRUE(std::equal(out.begin(), out.end(), in.begin())) << rate;
  }
}

TEST(Reframer, OverflowDropsTheExcessAndCopiesRespectTheDestination) {
  CWWCRepacket r;
  r.SetFormat(8000, 1);  // 320-byte frames, 16000 bytes held at most
  std::vector<uint8_t> big(20000, 1);
  EXPECT_EQ(r.ReceivePacket(big), 16000);
  std::vector<uint8_t> small(100, 0);
  EXPECT_TRUE(r.TakeFrame(small, nullptr));  // copies 100 bytes, takes a whole frame
  EXPECT_EQ(r.count(), 16000u - 320u);
  EXPECT_EQ(small, std::vector<uint8_t>(100, 1));
}

}  // namespace
