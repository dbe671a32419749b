#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log_test_support.h"
#include "platform/log/log_writer.h"
#include "platform/os/os_api.h"

namespace {

using logtest::BannerStars;
using logtest::LocalMs;
using logtest::LoggerFixture;
using logtest::StartLine;
using testsupport::ReadWholeFile;

constexpr int kThreads = 4;
constexpr int kLinesEach = 300;

// Lines of one file, after the one opening text that it must start with.
std::vector<std::string> LogLines(const std::string& path) {
  std::string text = ReadWholeFile(path);
  const std::string opening = BannerStars() + StartLine(os::CurrentProcessId());
  EXPECT_EQ(text.compare(0, opening.size(), opening), 0) << path;
  text.erase(0, opening.size());
  EXPECT_EQ(text.find(opening), std::string::npos) << path << " was opened twice";
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Threads log while the clock passes midnight: every line arrives whole and exactly once, each
// file is opened once, and no line of the new day lands in the old day's file (a line stamped
// just before midnight may be written just after it, into the new file).
TEST(LogWriterThreaded, LinesStayWholeAcrossADayChange) {
  LoggerFixture f(LocalMs(2026, 3, 10, 23, 59, 59, 0));
  ASSERT_EQ(f.writer.SetLogDir(f.folder), LogWriter::kResultOk);
  ASSERT_TRUE(f.writer.Enable(true));

  // Each thread writes half of its lines on the old day, waits for midnight, and then writes
  // the rest, so that all of them race to be the first line of the new day. (Waiting on the
  // scheduler instead lets a busy machine finish every line before the clock moves.)
  std::atomic<int> halfway{0};
  std::atomic<bool> midnight_passed{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&f, &halfway, &midnight_passed, t] {
      for (int n = 0; n < kLinesEach; ++n) {
        if (n == kLinesEach / 2) {
          halfway.fetch_add(1);
          while (!midnight_passed.load()) std::this_thread::yield();
        }
        f.writer.Log(2, "VYRA", __FILE__, __LINE__, "Worker", 0, "thread %d line %d", t, n);
      }
    });
  }
  while (halfway.load() < kThreads) std::this_thread::yield();
  f.clock.Advance(2000);
  midnight_passed.store(true);
  for (std::thread& thread : threads) thread.join();

  const std::regex shape(R"((\d\d:\d\d:\d\d)\.\d{3}\|I\|[0-9 ]{7}\|VYRA  \|Worker         \|)"
                         R"(thread (\d) line (\d+))");
  std::set<std::pair<int, int>> seen;
  for (const int day : {10, 11}) {
    for (const std::string& line : LogLines(f.FileOfDay(2026, 3, day))) {
      std::smatch match;
      ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
      if (day == 10) {
        EXPECT_EQ(match[1].str(), "23:59:59") << line;
      }
      EXPECT_TRUE(seen.insert({std::stoi(match[2].str()), std::stoi(match[3].str())}).second)
          << line;
    }
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLinesEach));
}

}  // namespace
