// Cutting a stream into packets, with bytes arriving as a script says.
#include "net/socket/frame_assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "net/channel/tcp_channel.h"
#include "net/frame_test_support.h"

namespace {
using Step = FrameAssembler::Step;

// Bytes that have "arrived" so far; the assembler may read only those.
class ScriptedStream final : public IStreamReader {
 public:
  void Arrive(const std::vector<uint8_t>& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  // Read never moves read_ past the end of bytes_, so this difference can't wrap below zero.
  uint32_t Pending() override { return static_cast<uint32_t>(bytes_.size() - read_); }
  // Hands out at most what has arrived: with 4 bytes pending, a request for 9 gets 4, and with
  // none pending it gets 0.
  int32_t Read(uint8_t* buffer, uint32_t len) override {
    const uint32_t n = std::min(len, Pending());
    std::memcpy(buffer, bytes_.data() + read_, n);
    read_ += n;
    return static_cast<int32_t>(n);
  }
  size_t unread() const { return bytes_.size() - read_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t read_ = 0;
};

std::vector<uint8_t> Packet(const FrameAssembler& assembler) {
  return {assembler.packet().begin(), assembler.packet().end()};
}

TEST(FrameAssemblerTest, RefusesBadConfigurations) {
  FrameAssembler assembler;
  // Three separate refusals: a head of no bytes, no length function, and a 9-byte head that
  // doesn't fit the 8 given as the last argument.
  EXPECT_FALSE(assembler.Configure(0, &GetTcpPacketLength, 10));
  EXPECT_FALSE(assembler.Configure(2, nullptr, 10));
  EXPECT_FALSE(assembler.Configure(9, &GetTcpPacketLength, 8));
  ScriptedStream stream;
  // For a 2-byte head these four bytes are a whole packet, since the length says 4. A configured
  // assembler would deliver them, so kWaiting with all four unread shows that the refused calls
  // left nothing half set up.
  stream.Arrive({0, 4, 1, 2});
  EXPECT_EQ(assembler.OnReadable(stream), Step::kWaiting);
  EXPECT_EQ(stream.unread(), 4u);  // an unconfigured assembler reads nothing
}

TEST(FrameAssemblerTest, HeadsThatEndTheStream) {
  struct Case {
    const char* name;
    uint32_t head_len;
    PacketLengthFunction function;
    // The head alone, with no body behind it, so the step has to be decided from the declared
    // total. In the limit case 10 + 0x0FFFF6 gives 1048576, which is already too long.
    std::vector<uint8_t> head;
    Step step;
  } const cases[] = {
      {"total below the head", 2, &GetTcpPacketLength, {0, 1}, Step::kBadHead},
      {"refused head",
       9,
       &net_test::WideHeadLength,
       {0x29, 0, 0, 0, 0, 0, 0, 0, 0},
       Step::kBadHead},
      {"exactly the limit",
       9,
       &net_test::WideHeadLength,
       {0x28, 0, 0x0F, 0xFF, 0xF6, 0, 0, 0, 0},
       Step::kTooLong},
      // 10 + 0xFFFFFFFF + 0x10 would wrap to 25 in 32 bits.
      {"a sum beyond 32 bits",
       9,
       &net_test::WideHeadLength,
       {0x28, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x10},
       Step::kTooLong},
  };
  for (const Case& c : cases) {
    FrameAssembler assembler;
    ASSERT_TRUE(assembler.Configure(c.head_len, c.function, 5120));
    ScriptedStream stream;
    stream.Arrive(c.head);
    EXPECT_EQ(assembler.OnReadable(stream), c.step) << c.name;
  }
}

TEST(FrameAssemblerTest, ThePacketBelowTheLimitGrowsTheBuffer) {
  FrameAssembler assembler;
  ASSERT_TRUE(assembler.Configure(9, &net_test::WideHeadLength, 5120));
  const std::vector<uint8_t> packet = net_test::WidePacket(kMaxPacketLen - 1);
  ScriptedStream stream;
  // Two iterators in braces can't become bytes, so this builds a vector from the range: the 9 head
  // bytes.
  stream.Arrive({packet.begin(), packet.begin() + 9});
  EXPECT_EQ(assembler.OnReadable(stream), Step::kWaiting);
  // The head is enough to make room for the whole packet; no byte of the body has arrived yet.
  EXPECT_TRUE(assembler.grew());
  EXPECT_EQ(assembler.capacity(), 1048703u);
  stream.Arrive({packet.begin() + 9, packet.end()});
  ASSERT_EQ(assembler.OnReadable(stream), Step::kPacket);
  // The flag belongs to the latest event. This one just filled the buffer that the event before
  // had enlarged.
  EXPECT_FALSE(assembler.grew());
  EXPECT_EQ(Packet(assembler), packet);
}

TEST(FrameAssemblerTest, DeliversWholePacketsOnePerEvent) {
  FrameAssembler assembler;
  ASSERT_TRUE(assembler.Configure(2, &GetTcpPacketLength, 5120));
  ScriptedStream stream;

  // A packet that is all head is complete with its head.
  stream.Arrive({0, 2});
  ASSERT_EQ(assembler.OnReadable(stream), Step::kPacket);
  EXPECT_EQ(Packet(assembler), (std::vector<uint8_t>{0, 2}));

  // Byte by byte: delivered once, with its last byte.
  const std::vector<uint8_t> slow = net_test::ShortPacket(10, 0xAB);
  // Stops one short of the end, so 9 of the 10 bytes must each leave the assembler waiting, the
  // first of them with half a length.
  for (size_t i = 0; i + 1 < slow.size(); ++i) {
    stream.Arrive({slow[i]});
    EXPECT_EQ(assembler.OnReadable(stream), Step::kWaiting) << i;
  }
  stream.Arrive({slow.back()});
  ASSERT_EQ(assembler.OnReadable(stream), Step::kPacket);
  EXPECT_EQ(Packet(assembler), slow);

  // Two in one burst: one each event, and the second stays in the stream meanwhile.
  const std::vector<uint8_t> first = net_test::ShortPacket(6, 1);
  const std::vector<uint8_t> second = net_test::ShortPacket(300, 2);
  stream.Arrive(first);
  stream.Arrive(second);
  ASSERT_EQ(assembler.OnReadable(stream), Step::kPacket);
  EXPECT_EQ(Packet(assembler), first);
  // The assembler may not read ahead: all 300 bytes of the second packet, head included, have to
  // be untouched after the first is delivered.
  EXPECT_EQ(stream.unread(), second.size());
  ASSERT_EQ(assembler.OnReadable(stream), Step::kPacket);
  EXPECT_EQ(Packet(assembler), second);
}

}  // namespace
