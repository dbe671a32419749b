#include "audio/packet/jitter/delay_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>

namespace {

// The history against the plain form it replaces (a list trimmed from the front, its maximum
// searched on every packet), as the jitter node drives it: trim below the window, then push.
// The windows change on the way, shrinking and growing, and the values have long runs of
// equal entries (zeros while retransmission is off) as well as rising and falling spells.
TEST(DelayHistory, GivesTheMaximumOfTheWindowThatAPlainListGives) {
  constexpr size_t kCapacity = 300;
  DelayHistory history(kCapacity);
  std::deque<uint32_t> plain;
  std::mt19937 rng(11);
  size_t window = 50;
  uint32_t level = 0;
  for (int step = 0; step < 20000; ++step) {
    if (step % 997 == 0) window = 1 + rng() % (kCapacity - 1);
    switch ((step / 300) % 4) {
      case 0:
        level = 0;
        break;
      case 1:
        level = rng() % 5 * 100;
        break;
      case 2:
        level = static_cast<uint32_t>(step % 300);
        break;
      default:
        level = static_cast<uint32_t>(300 - step % 300);
        break;
    }
    while (plain.size() >= window) plain.pop_front();
    history.TrimTo(window - 1);
    plain.push_back(level);
    history.Push(level);
    ASSERT_EQ(history.size(), plain.size()) << "step " << step;
    ASSERT_EQ(history.Max(), *std::max_element(plain.begin(), plain.end())) << "step " << step;
  }
}

TEST(DelayHistory, DropsTheOldestWhenFullAndIsZeroWhenEmpty) {
  DelayHistory history(3);
  EXPECT_EQ(history.Max(), 0u);
  for (uint32_t v : {9u, 1u, 2u, 3u}) history.Push(v);
  EXPECT_EQ(history.size(), 3u);
  EXPECT_EQ(history.Max(), 3u);  // the 9 left with the fourth entry
  history.TrimTo(0);
  EXPECT_EQ(history.size(), 0u);
  EXPECT_EQ(history.Max(), 0u);
}

}  // namespace
