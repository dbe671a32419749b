// The transport's parameter blocks out of a QoS push: what the push leaves out takes its
// default, and two pushes of equal values give the same blocks.
#include "room/logic/qos_push.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {
namespace pb = nsvyra::im::groupvideo::access;
using nsvyra::av::SetField;

TEST(QosPushTest, LeftOutFieldsTakeTheirDefaultsAndEqualValuesAreTheSame) {
  pb::UDTParam param;
  SetField(param, 9, param.enable, 1u);
  SetField(param, 1, param.sendq, 300u);
  const Sc0x11B_0x11C::UdtBlocks blocks = Sc0x11B_0x11C::MakeUdtBlocks(param, nullptr);
  EXPECT_TRUE(blocks.enabled);
  EXPECT_EQ(blocks.send.wQueuePeriod, 300);
  EXPECT_EQ(blocks.send.bCongestion, 1);
  EXPECT_EQ(blocks.send.wCwndLossRate, 500);
  EXPECT_EQ(blocks.send.wQueueLimit, 4000);
  EXPECT_EQ(blocks.recv.TimelineDelta, 1500);
  EXPECT_EQ(blocks.recv.MaxResendCnt, 0xFFFF);
  EXPECT_EQ(blocks.recv.BufExWaitFactor, 0xFFFFFFFFu);

  // The locally configured timeline delta stands in for a push without one; the push's wins.
  tagUDTParamRecord local;
  local.dwTimelineDelta = 900;
  EXPECT_EQ(Sc0x11B_0x11C::MakeUdtBlocks(param, &local).recv.TimelineDelta, 900);
  SetField(param, 20, param.min_delay, 40u);
  EXPECT_EQ(Sc0x11B_0x11C::MakeUdtBlocks(param, &local).recv.TimelineDelta, 40);

  // The byte behind the congestion switch is padding: what lies there does not make a
  // repeated push new.
  ASSERT_EQ(offsetof(UDTSendParams, wCwndLossRate), offsetof(UDTSendParams, bCongestion) + 2);
  Sc0x11B_0x11C::UdtBlocks again = blocks;
  auto* bytes = reinterpret_cast<unsigned char*>(&again.send);
  bytes[offsetof(UDTSendParams, bCongestion) + 1] ^= 0xFF;
  EXPECT_TRUE(Sc0x11B_0x11C::SameBlocks(blocks, again));
  again.send.wCwndMinBase = 6;
  EXPECT_FALSE(Sc0x11B_0x11C::SameBlocks(blocks, again));
}

}  // namespace
