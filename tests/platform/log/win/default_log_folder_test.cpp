#include <gtest/gtest.h>

#include <string>

#include "../log_test_support.h"
#include "platform/log/log_writer.h"

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(DefaultLogFolder, ProductThenExecutableUnderTheRoamingAppData) {
  const std::string folder = LogWriter::GetDefaultLogDir();
  EXPECT_TRUE(EndsWith(folder, "\\VYRA\\platform_tests.exe\\")) << folder;
  EXPECT_NE(folder.find(":\\"), std::string::npos) << folder;
  EXPECT_TRUE(std::filesystem::is_directory(testsupport::FsPath(folder))) << folder;

  // A folder that cannot be made falls back to it.
  logtest::LoggerFixture f(logtest::LocalMs(2026, 3, 10, 12, 0, 0, 0));
  testsupport::WriteWholeFile(f.temp.Child("plain-file"), "x");
  EXPECT_EQ(f.writer.SetLogDir(f.temp.Child("plain-file/logs")), LogWriter::kResultInvalidArgument);
  EXPECT_EQ(f.writer.GetLogDir(), folder);
}

}  // namespace
