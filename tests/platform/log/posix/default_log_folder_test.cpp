#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "../log_test_support.h"
#include "platform/log/log_writer.h"

namespace {

using testsupport::TempFolder;

// Points the user's data folder at a temporary one for the test's duration.
class DataHomeOverride {
 public:
  explicit DataHomeOverride(const std::string& folder) {
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
  }
  ~DataHomeOverride() {
    if (saved_) {
      setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST(DefaultLogFolder, ProductThenExecutableUnderTheUsersDataFolder) {
  TempFolder temp;
  DataHomeOverride data_home(temp.Child("data \xE6\x97\xA5"));
  const std::string expected = temp.Child("data \xE6\x97\xA5/VYRA/platform_tests/");
  EXPECT_EQ(LogWriter::GetDefaultLogDir(), expected);
  EXPECT_TRUE(std::filesystem::is_directory(testsupport::FsPath(expected)));

  // A folder that cannot be made falls back to it.
  logtest::LoggerFixture f(logtest::LocalMs(2026, 3, 10, 12, 0, 0, 0));
  testsupport::WriteWholeFile(temp.Child("plain-file"), "x");
  EXPECT_EQ(f.writer.SetLogDir(temp.Child("plain-file/logs")), LogWriter::kResultInvalidArgument);
  EXPECT_EQ(f.writer.GetLogDir(), expected);
  const std::string too_long = temp.Child(std::string(LogWriter::kMaxFolderBytes, 'a'));
  ASSERT_EQ(f.writer.SetLogDir(f.folder), LogWriter::kResultOk);
  EXPECT_EQ(f.writer.SetLogDir(too_long), LogWriter::kResultInvalidArgument);
  EXPECT_EQ(f.writer.GetLogDir(), expected);
}

TEST(DefaultLogFolder, EmptyWithoutAUserFolder) {
  TempFolder temp;
  const std::string plain = temp.Child("plain-file");
  testsupport::WriteWholeFile(plain, "x");
  DataHomeOverride data_home(plain);  // a file, so nothing can be made under it
  EXPECT_EQ(LogWriter::GetDefaultLogDir(), "");
}

}  // namespace
