#include "platform/stats/stat_histogram.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(StatHistogramTest, SampleLandsInFirstBucketNotBelowIt) {
  CStatHistogram histogram;
  histogram.SetBounds({0, 10, 30, 50, 100, 150, 32767, 0xFFFFFFFF});
  ASSERT_EQ(histogram.bound_count, 8u);
  const struct {
    uint32_t value;
    size_t bucket;
  } cases[] = {{0, 0}, {10, 1}, {11, 2}, {30, 2}, {31, 3}, {150, 5}, {151, 6}, {40000, 7}};
  uint32_t sum = 0;
  for (const auto& c : cases) {
    uint32_t before = histogram.counts[c.bucket];
    histogram.AddSample(c.value);
    EXPECT_EQ(histogram.counts[c.bucket], before + 1) << c.value;
    sum += c.value;
  }
  EXPECT_EQ(histogram.sum, sum);
  EXPECT_EQ(histogram.sample_count, 8u);
}

TEST(StatHistogramTest, MissingSampleIsCountedInItsBucketOnly) {
  CStatHistogram histogram;
  histogram.SetBounds({0, 10, 30, 50, 100, 150, 32767, 0xFFFFFFFF});
  histogram.AddSample(5);
  histogram.AddSample(kHistogramMissingSample);
  EXPECT_EQ(histogram.counts[7], 1u);
  EXPECT_EQ(histogram.sum, 5u);
  EXPECT_EQ(histogram.sample_count, 1u);
}

TEST(StatHistogramTest, SamplesAboveTheLastBoundOrWithoutBoundsAreIgnored) {
  CStatHistogram histogram;
  histogram.AddSample(1);
  EXPECT_EQ(histogram.sample_count, 0u);
  EXPECT_EQ(histogram.counts[0], 0u);

  histogram.SetBounds({10, 20});
  histogram.AddSample(25);
  histogram.AddSample(kHistogramMissingSample);
  EXPECT_EQ(histogram.sum, 0u);
  EXPECT_EQ(histogram.sample_count, 0u);
  EXPECT_EQ(histogram.counts[0] + histogram.counts[1] + histogram.counts[2], 0u);
  histogram.AddSample(20);
  EXPECT_EQ(histogram.counts[1], 1u);
  EXPECT_EQ(histogram.counts[2], 0u) << "a bucket beyond the bounds in use was touched";
}

TEST(StatHistogramTest, SetBoundsKeepsAtMostSixteen) {
  std::vector<uint32_t> twenty;
  for (uint32_t i = 1; i <= 20; ++i) twenty.push_back(i * 10);
  CStatHistogram histogram;
  histogram.SetBounds(twenty);
  EXPECT_EQ(histogram.bound_count, kHistogramMaxBounds);
  EXPECT_EQ(histogram.bounds[15], 160u);
  histogram.AddSample(161);  // beyond the sixteenth bound
  EXPECT_EQ(histogram.sample_count, 0u);
  histogram.AddSample(160);
  EXPECT_EQ(histogram.counts[15], 1u);
}

}  // namespace
