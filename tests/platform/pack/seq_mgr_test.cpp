#include <gtest/gtest.h>

#include "platform/pack/seq_mgr.h"

namespace {

TEST(SequenceFilter, RemembersTheLastHundredPairs) {
  CBICSSeqMgr filter;
  EXPECT_FALSE(filter.CheckAndAdd(7, 1));
  EXPECT_TRUE(filter.CheckAndAdd(7, 1));
  EXPECT_FALSE(filter.CheckAndAdd(1, 7));  // the pair is ordered
  // Within the next 99 recordings the first pair is still known...
  for (uint16_t i = 0; i < 98; ++i) EXPECT_FALSE(filter.CheckAndAdd(1000 + i, 2));
  EXPECT_TRUE(filter.CheckAndAdd(7, 1));
  // ...and the hundredth further pair pushes it out.
  EXPECT_FALSE(filter.CheckAndAdd(5000, 2));
  EXPECT_FALSE(filter.CheckAndAdd(7, 1));
}

TEST(SequenceFilter, TheZeroPairIsNewUntilItIsSeen) {
  CBICSSeqMgr filter;
  EXPECT_FALSE(filter.CheckAndAdd(0, 0));
  EXPECT_TRUE(filter.CheckAndAdd(0, 0));
}

TEST(SequenceFilter, CountsFromItsSeedInSixteenBits) {
  CBICSSeqMgr filter(65534);
  EXPECT_EQ(filter.NextSequence(), 65534);
  EXPECT_EQ(filter.NextSequence(), 65535);
  EXPECT_EQ(filter.NextSequence(), 0);
  EXPECT_EQ(filter.sequence(), 65537u);
}

}  // namespace
