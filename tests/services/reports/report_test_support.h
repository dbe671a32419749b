// What the report tests share: a manual clock, a logger of their own whose file they read back,
// and a singleton pool of their own that a test can tear down.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/log/log_writer.h"
#include "platform/os/clock.h"
#include "platform/task/singleton_pool.h"
#include "support/temp_folder.h"

namespace reporttest {

// A file of tests/data; empty when it cannot be read.
inline std::string ReadDataFile(const std::string& relative) {
  const char* dir = std::getenv("VZ_TEST_DATA");
  return dir ? testsupport::ReadWholeFile(std::string(dir) + "/" + relative) : std::string();
}

// 2026-01-01 00:00:00 UTC.
inline constexpr int64_t kWallStartMs = 1767225600000;

class ReportFixture : public testing::Test {
 protected:
  ReportFixture() : clock(1000000, kWallStartMs), log(clock, temp.path(), "K3y-of-12byt") {
    log.SetLogLevel(4, 0);
    log.Enable(true);
  }

  // Everything logged so far.
  std::string LogText() const { return testsupport::ReadWholeFile(log.GetLogFilePath()); }
  // The log from here on: LogSince(mark) after `mark = LogMark()`.
  size_t LogMark() const { return LogText().size(); }
  std::string LogSince(size_t mark) const { return LogText().substr(mark); }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  uint64_t WallNow() const { return static_cast<uint64_t>(clock.WallMs()); }

  testsupport::TempFolder temp;
  ManualClock clock;
  LogWriter log;
  SingletonPool pool;
};

}  // namespace reporttest
