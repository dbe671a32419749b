// Joining the parts of a merged-packet push, and forgetting a packet whose parts stop coming.
#include "room/logic/merge_packet.h"

#include <gtest/gtest.h>

#include <vector>

#include "room/support/room_task_thread.h"

namespace {
using room_test::RoomTaskThread;

class MergePacketTest : public testing::Test {
 protected:
  void SetUp() override {
    main_.Run([&] {
      handler_ =
          MakeRef<CMergePacketHandler>(main_.room_task(), [this](std::span<const uint8_t> bytes) {
            delivered_.emplace_back(bytes.begin(), bytes.end());
          });
    });
  }
  void TearDown() override {
    main_.Run([&] { handler_.reset(); });
  }
  // Pushes part `index` of `count` of packet `sequence`, whose bytes are {sequence, index}.
  void Part(uint32_t sequence, uint16_t count, uint16_t index) {
    Sc0x23_0x24::tagDataRecv part;
    part.packet_seq = sequence;
    part.part_count = count;
    part.part_index = index;
    part.bytes = {static_cast<uint8_t>(sequence), static_cast<uint8_t>(index)};
    Sc0x23_0x24::tagDataReply reply;
    ASSERT_TRUE(main_.Get([&] { return handler_->OnPush(part, reply); }));
    EXPECT_EQ(reply.packet_seq, sequence);
    EXPECT_EQ(reply.part_index, index);
  }
  size_t Pending() {
    return main_.Get([&] { return handler_->PendingCount(); });
  }

  RoomTaskThread main_;
  AVScopePtr<CMergePacketHandler> handler_;
  std::vector<std::vector<uint8_t>> delivered_;  // task thread
};

TEST_F(MergePacketTest, PartsInAnyOrderAreJoinedInIndexOrder) {
  Part(9, 1, 1);
  EXPECT_EQ(Pending(), 0u) << "a packet of one part is delivered at once";
  Part(7, 3, 3);
  Part(7, 3, 1);
  EXPECT_EQ(Pending(), 1u);
  Part(7, 3, 2);
  EXPECT_EQ(Pending(), 0u);
  main_.Run([] {});
  EXPECT_EQ(delivered_, (std::vector<std::vector<uint8_t>>{{9, 1}, {7, 1, 7, 2, 7, 3}}));
}

TEST_F(MergePacketTest, PacketWhosePartsStopComingIsForgottenAfterFourTicks) {
  Part(5, 3, 1);
  Part(5, 3, 3);
  main_.Advance(3000);
  EXPECT_EQ(Pending(), 1u);
  main_.Advance(1000);
  EXPECT_EQ(Pending(), 0u);
  // Its last part, late, starts a packet of its own that never completes.
  Part(5, 3, 2);
  EXPECT_EQ(Pending(), 1u);
  EXPECT_TRUE(delivered_.empty());
}

TEST_F(MergePacketTest, EveryPartThatLeavesOnePacketWaitingStartsItsPeriodAgain) {
  Part(5, 3, 1);
  main_.Advance(900);
  Part(5, 3, 3);
  // The ticks now fall 1000 ms after the second part: three of them by 4000 ms.
  main_.Advance(3100);
  EXPECT_EQ(Pending(), 1u);
  main_.Advance(1000);
  EXPECT_EQ(Pending(), 0u);
}

}  // namespace
