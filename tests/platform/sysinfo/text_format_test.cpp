#include "platform/sysinfo/text_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(TextFormatTest, FormatsLikePrintf) {
  EXPECT_EQ(StringFormat("%d.%d.%d.%s@%d", 2, 5, 11, "5c07a3b1", 1021), "2.5.11.5c07a3b1@1021");
  EXPECT_EQ(StringFormat("%u|%llx|%5.2f", 7u, 0xABCDEFull, 3.14159), "7|abcdef| 3.14");
  EXPECT_EQ(StringFormat("%s", ""), "");
  EXPECT_EQ(StringFormat(nullptr), "");
}

TEST(TextFormatTest, ALongResultIsCutAt1023Bytes) {
  const std::string fits(1021, 'x');
  EXPECT_EQ(StringFormat("[%s]", fits.c_str()), "[" + fits + "]");
  const std::string long_text(5000, 'x');
  const std::string formatted = StringFormat("[%s]", long_text.c_str());
  EXPECT_EQ(formatted, "[" + long_text.substr(0, 1022));
}

TEST(TextFormatTest, UInt64ToStringGivesDecimalText) {
  const struct {
    uint64_t value;
    const char* text;
  } cases[] = {{0, "0"},
               {42, "42"},
               {4294967296ull, "4294967296"},
               {18446744073709551615ull, "18446744073709551615"}};
  for (const auto& c : cases) EXPECT_EQ(UInt64ToString(c.value), c.text);
}

TEST(TextFormatThreadedTest, ConcurrentCallsKeepTheirOwnTexts) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      std::string mine(900, static_cast<char>('a' + t));
      for (int i = 0; i < 300; ++i) {
        std::string text = StringFormat("%d:%s:%d", t, mine.c_str(), i);
        ASSERT_EQ(text, std::to_string(t) + ":" + mine + ":" + std::to_string(i));
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

}  // namespace
