#include "platform/log/kyblog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/lock.h"
#include "platform/os/thread.h"

namespace {

struct Captured {
  int level;
  std::string tag;
  int line;
  std::string text;
  size_t message_offset;
};

CKYBLock g_lock;
std::vector<Captured> g_seen;

void Capture(int level, const char* tag, int line, const char* text, size_t message_offset) {
  ScopedLock hold(g_lock);
  g_seen.push_back({level, tag, line, text, message_offset});
}

// Puts the capturing hook in place of whatever hook the program has, and back afterwards.
class KyblogTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = kyblog_swap_hook(&Capture);
    g_seen.clear();
  }
  void TearDown() override { kyblog_swap_hook(previous_); }

  static std::string Message(const Captured& c) { return c.text.substr(c.message_offset); }

 private:
  KybLogHook previous_ = nullptr;
};

TEST_F(KyblogTest, LineCarriesTimeTicksLevelThreadAndTagBeforeTheMessage) {
  kyblog(1, "lock", 42, "x=%d", 7);
  ASSERT_EQ(g_seen.size(), 1u);
  const Captured& c = g_seen[0];
  EXPECT_EQ(c.level, 1);
  EXPECT_EQ(c.tag, "lock");
  EXPECT_EQ(c.line, 42);
  EXPECT_EQ(Message(c), "x=7");
  const std::string id = std::to_string(kybthread_id());
  const std::regex shape(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\]\[\d+\]\[error   \])"
                         R"(\[unnamed thread:)" +
                         id + R"(\]\[lock:42\]: x=7)");
  EXPECT_TRUE(std::regex_match(c.text, shape)) << c.text;
}

TEST_F(KyblogTest, EachLevelHasItsNameAndLevelsOutsideTheRangeAreIgnored) {
  const char* names[] = {"[important   ]", "[error   ]", "[warning ]", "[notice  ]", "[debug   ]"};
  for (int level = -1; level <= 5; ++level) kyblog(level, "t", 1, "m");
  ASSERT_EQ(g_seen.size(), 5u);
  for (int level = 0; level < 5; ++level) {
    EXPECT_NE(g_seen[level].text.find(names[level]), std::string::npos) << g_seen[level].text;
  }
}

TEST_F(KyblogTest, NamedThreadShowsItsName) {
  std::thread([] {
    static char name[] = "sdk_task_default";
    kybthread_setspecific(kKeyThreadName, name);
    kyblog(3, "task", 9, "hello");
    kybthread_setspecific(kKeyThreadName, nullptr);
  }).join();
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_NE(g_seen[0].text.find("[sdk_task_default:"), std::string::npos) << g_seen[0].text;
}

TEST_F(KyblogTest, LongMessageIsCutWithAMarkAndNeverSplitsACharacter) {
  constexpr size_t kLastChar = 10238;  // the line holds 10240 bytes with its zero
  kyblog(2, "x", 1, "%s", "probe");
  const size_t offset = g_seen.at(0).message_offset;
  g_seen.clear();
  const std::string han = "\xE4\xB8\xAD";  // one three-byte character
  const struct {
    const char* what;
    std::string message;
    std::string expected_end;
    size_t expected_length;
  } cases[] = {
      {"plain", std::string(20000, 'a'), "aaa...", kLastChar + 1},
      {"character across the cut",
       std::string(kLastChar - 2 - offset - 1, 'a') + han + std::string(100, 'b'), "aaa...",
       kLastChar},
      {"character ending before the cut",
       std::string(kLastChar - 2 - offset - 3, 'a') + han + std::string(100, 'b'), han + "...",
       kLastChar + 1},
      {"fits exactly", std::string(kLastChar + 1 - offset, 'c'), "ccc", kLastChar + 1},
  };
  for (const auto& c : cases) {
    g_seen.clear();
    kyblog(2, "x", 1, "%s", c.message.c_str());
    ASSERT_EQ(g_seen.size(), 1u);
    const std::string& text = g_seen[0].text;
    EXPECT_EQ(text.size(), c.expected_length) << c.what;
    EXPECT_EQ(text.substr(text.size() - c.expected_end.size()), c.expected_end) << c.what;
  }
}

TEST_F(KyblogTest, ThreadErrorNumberSurvivesLogging) {
  errno = 9;
  kyblog(1, "lock", 1, "%s", "anything");
  EXPECT_EQ(errno, 9);
}

TEST_F(KyblogTest, SecondHookIsRefusedWithErrorSeventeen) {
  errno = 0;
  EXPECT_FALSE(kyblog_install_hook(&Capture));
  EXPECT_EQ(errno, 17);
  kyblog_remove_hook();
  kyblog(1, "t", 1, "unseen");
  EXPECT_TRUE(g_seen.empty());
  EXPECT_TRUE(kyblog_install_hook(&Capture));
  kyblog(1, "t", 1, "seen");
  EXPECT_EQ(g_seen.size(), 1u);
}

}  // namespace
