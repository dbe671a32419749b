/*
 * Checks the file helpers by their return value, by errno and by the message they log. Bad
 * arguments are run from a table, while renaming, appending and removing work on real files in a
 * temporary folder. KyblogCapture gathers the log text through the process-wide hook, so only one
 * capture can be in use at a time.
 */
#include "platform/text/kyb_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/log/kyblog.h"
#include "support/temp_folder.h"

namespace {

using testsupport::PathExists;
using testsupport::ReadWholeFile;
using testsupport::TempFolder;

// Collects the messages that reach kyblog while it lives.
class KyblogCapture {
 public:
  KyblogCapture() {
    // Any hook left in place is taken out first, and the list is emptied after installing, so a
    // test starts with no messages from earlier.
    kyblog_remove_hook();
    EXPECT_TRUE(kyblog_install_hook(&Hook));
    Messages().clear();
  }
  ~KyblogCapture() { kyblog_remove_hook(); }

  static std::vector<std::string> Taken() {
    std::lock_guard<std::mutex> hold(Mutex());
    // Taking the messages also empties the list, so each table case is compared with its own
    // messages alone.
    return std::exchange(Messages(), {});
  }

 private:
  static void Hook(int, const char*, int, const char* text, size_t offset) {
    std::lock_guard<std::mutex> hold(Mutex());
    // The text starts with a prefix of offset characters; skipping it leaves the bare message to
    // compare.
    Messages().push_back(text + offset);
  }
  // The hook is a plain function with no argument for an object, so the lock and the list have to
  // be static.
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<std::string>& Messages() {
    static std::vector<std::string> messages;
    return messages;
  }
};

TEST(KybFile, RefusesNullAndUnconvertiblePaths) {
  KyblogCapture log;
  // The byte 0xFF occurs in no valid UTF-8 text. The string is static so that the lambdas below
  // can use it without capturing it.
  static const std::string kBadName = "name-\xFF.log";
  const std::string kUnconvertible = "failed to convert encoding of filename '";
  struct Case {
    const char* what;
    std::function<bool()> refused;  // runs the call and checks its result
    int error;
    std::string message;
  };
  const Case cases[] = {
      {"open null", [] { return !kybfile_open(nullptr); }, 22, "fopen illegal argument!"},
      {"open empty", [] { return !kybfile_open(""); }, 12,
       kUnconvertible + "' from utf8 to utf16!"},
      {"open bad", [] { return !kybfile_open(kBadName.c_str()); }, 12,
       kUnconvertible + kBadName + "' from utf8 to utf16!"},
      {"rename null", [] { return kybfile_rename("a", nullptr) == 22; }, 22,
       "rename illegal argument!"},
      {"rename empty", [] { return kybfile_rename("", "b") == 12; }, 12,
       kUnconvertible + "' from utf8 to utf16!"},
      {"rename bad", [] { return kybfile_rename("a", kBadName.c_str()) == 12; }, 12,
       kUnconvertible + kBadName + "' from utf8 to utf16!"},
      {"remove null", [] { return kybfile_remove(nullptr) == 22; }, 22, "remove illegal argument!"},
      {"remove bad", [] { return kybfile_remove(kBadName.c_str()) == 12; }, 12,
       kUnconvertible + kBadName + "' from utf8 to utf16!"},
  };
  for (const Case& c : cases) {
    // errno is cleared before each case, so a value left by the previous one cannot pass for the
    // expected code.
    errno = 0;
    EXPECT_TRUE(c.refused()) << c.what;
    EXPECT_EQ(errno, c.error) << c.what;
    // The whole list is compared, so a second message for the same refusal fails the case as well.
    EXPECT_EQ(KyblogCapture::Taken(), std::vector<std::string>{c.message}) << c.what;
  }
  EXPECT_FALSE(kybfile_exists(nullptr));
  EXPECT_FALSE(kybfile_exists(kBadName.c_str()));
}

TEST(KybFile, AppendsRenamesAndRemovesUnderNonAsciiNames) {
  TempFolder temp;
  const std::string folder = temp.Child("\xE6\x97\xA5\xE5\xBF\x97 \xC3\xA9");  // "日志 é"
  std::filesystem::create_directories(testsupport::FsPath(folder));
  const std::string first = temp.Child("\xE6\x97\xA5\xE5\xBF\x97 \xC3\xA9/\xD1\x84.log");
  const std::string second = temp.Child("\xE6\x97\xA5\xE5\xBF\x97 \xC3\xA9/\xE6\x96\xB0.log");

  for (const char* chunk : {"abc", "def"}) {
    // Each pass opens the file anew, and the handle closes it at the end of the pass, which
    // flushes the text. The result "abcdef" shows that the second open kept the "abc" already
    // there.
    KybFile file = kybfile_open(first.c_str());
    ASSERT_TRUE(file);
    std::fputs(chunk, file.get());
  }
  EXPECT_EQ(ReadWholeFile(first), "abcdef");
  EXPECT_TRUE(kybfile_exists(first.c_str()));

  EXPECT_EQ(kybfile_rename(first.c_str(), second.c_str()), 0);
  EXPECT_FALSE(kybfile_exists(first.c_str()));
  EXPECT_EQ(ReadWholeFile(second), "abcdef");

  EXPECT_EQ(kybfile_remove(second.c_str()), 0);
  EXPECT_FALSE(PathExists(second));
  // The folder is empty by now, as its one file was renamed and then removed.
  EXPECT_EQ(kybfile_remove(folder.c_str()), 0);  // a folder goes too
  EXPECT_FALSE(PathExists(folder));
}

TEST(KybFile, RemovingNothingFailsAndSaysSo) {
  TempFolder temp;
  const std::string missing = temp.Child("missing.log");
  KyblogCapture log;
  // A missing path gives -1, unlike the 22 and 12 returned for refused arguments, and the logged
  // text comes from the attempt to open it as a folder.
  EXPECT_EQ(kybfile_remove(missing.c_str()), -1);
  EXPECT_EQ(KyblogCapture::Taken(),
            std::vector<std::string>{"opendir fail. sPath:" + missing + ", errno:-1"});
  EXPECT_FALSE(kybfile_exists(missing.c_str()));
  EXPECT_EQ(kybfile_rename(missing.c_str(), temp.Child("other.log").c_str()), -1);
}

}  // namespace
