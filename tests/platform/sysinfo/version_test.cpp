#include "platform/sysinfo/version.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(VersionTest, TextOfTheReferenceBuild) {
  EXPECT_EQ(FormatSDKVersion("5c07a3b1", "Oct 21 2025"), "2.5.11.5c07a3b1@1021");
  EXPECT_EQ(FormatSDKVersion("", "Jan  5 2025"), "2.5.11.@105");
  EXPECT_EQ(GetSDKVersionPacked(), 0x25b0000u);
}

TEST(VersionTest, BuildDateSuffix) {
  struct Case {
    const char* date;
    int suffix;
    const char* why;
  };
  const Case cases[] = {
      {"Oct 21 2025", 1021, "the reference build"},
      {"Jan  5 2025", 105, "the compiler pads a one-digit day with a blank"},
      {"Dec 31 1999", 1231, "the last month"},
      {"", 0, "empty"},
      {"Oct", 1000, "too short for a day"},
      {"xyz 07 2025", 7, "no month name"},
      {"Jun Jan 2025", 100, "the first name of the list wins, not the first in the text"},
      {"Mayday 12", 500, "a name inside a word counts; letters are no digits"},
      {"oct 21 2025", 21, "names are matched with their case"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildDateSuffix(c.date), c.suffix) << '"' << c.date << "\": " << c.why;
  }
}

TEST(VersionTest, BuildTextIsStableAndWellFormed) {
  const char* text = GetSDKVersionString();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(GetSDKVersionString(), text);
  const std::string s = text;
  EXPECT_EQ(s.rfind("2.5.11.", 0), 0u) << s;
  const size_t at = s.rfind('@');
  ASSERT_NE(at, std::string::npos) << s;
  // The build's own settings, which this file is given too.
  EXPECT_EQ(s, FormatSDKVersion(VZ_SOURCE_REVISION, VZ_BUILD_DATE));
  EXPECT_EQ(std::stoi(s.substr(at + 1)), BuildDateSuffix(VZ_BUILD_DATE));
}

TEST(VersionThreadedTest, FirstUseFromManyThreadsBuildsOneText) {
  constexpr int kThreads = 8;
  std::vector<const char*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&seen, i] { seen[i] = GetSDKVersionString(); });
  }
  for (auto& t : threads) t.join();
  for (const char* p : seen) EXPECT_EQ(p, seen[0]);
}

}  // namespace
