// What the log tests share: wall-clock instants of local dates, the logger's expected texts
// written out independently of its code, and a logger over a temporary folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/log/log_writer.h"
#include "platform/os/clock.h"
#include "platform/os/thread.h"
#include "support/local_time.h"
#include "support/temp_folder.h"

namespace logtest {

inline constexpr char kTestKey[] = "K3y-of-12byt";

using testsupport::LocalMs;

inline std::string DayFile(int year, int month, int day) {
  char name[40];
  std::snprintf(name, sizeof(name), "VAVEZUR_%04d%02d%02d.log", year, month, day);
  return name;
}

// The two texts that open a file: a line of stars, then the start line.
inline std::string BannerStars() { return "\n" + std::string(144, '*') + "\n"; }
inline std::string StartLine(uint32_t process_id) {
  return "Start to print log. Process ID[" + std::to_string(process_id) + "]\n";
}

// The line that the calling thread's log call makes.
inline std::string ExpectedLine(const std::string& time, char level, const std::string& tag,
                                const std::string& function, const std::string& message) {
  char prefix[96];
  std::snprintf(prefix, sizeof(prefix), "%s|%c|%-7.7s|%-6.6s|%-15.15s|", time.c_str(), level,
                std::to_string(kybthread_id()).c_str(), tag.c_str(), function.c_str());
  return prefix + message + "\n";
}

inline std::string Scrambled(const std::string& plain, const std::string& key) {
  std::string out = "\x7A\x7B";
  for (size_t i = 0; i < plain.size(); ++i) out.push_back(plain[i] ^ key[i % 12]);
  return out;
}

// A logger of its own over a temporary folder, with a clock that the test moves.
class LoggerFixture {
 public:
  explicit LoggerFixture(int64_t wall_ms)
      : clock(1000000, wall_ms), folder(temp.Child("logs")), writer(clock, folder, kTestKey) {}

  std::string FileOfDay(int year, int month, int day) const {
    return folder + kSeparator + DayFile(year, month, day);
  }

  static constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);
  testsupport::TempFolder temp;
  ManualClock clock;
  std::string folder;
  LogWriter writer;
};

}  // namespace logtest
