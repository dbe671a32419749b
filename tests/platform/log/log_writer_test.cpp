#include "platform/log/log_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "log_test_support.h"
#include "platform/log/kyblog.h"
#include "platform/os/os_api.h"

namespace {

using logtest::BannerStars;
using logtest::DayFile;
using logtest::ExpectedLine;
using logtest::LocalMs;
using logtest::LoggerFixture;
using logtest::StartLine;
using testsupport::FsPath;
using testsupport::PathExists;
using testsupport::ReadWholeFile;
using testsupport::WriteWholeFile;

const std::string kOpening = BannerStars() + StartLine(os::CurrentProcessId());

TEST(LogWriter, WritesTheLevelsOfItsThresholdToTodaysFile) {
  LoggerFixture f(LocalMs(2026, 3, 10, 12, 0, 0, 250));
  // A folder with a non-ASCII name: "журнал/日志".
  const std::string folder = f.temp.Child(
      "\xD0\xB6\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB/"
      "\xE6\x97\xA5\xE5\xBF\x97");
  ASSERT_EQ(f.writer.SetLogDir(folder), LogWriter::kResultOk);
  EXPECT_EQ(f.writer.GetLogDir(), folder);
  EXPECT_TRUE(f.writer.Enable(true));
  EXPECT_EQ(f.writer.GetLogFilePath(), folder + f.kSeparator + DayFile(2026, 3, 10));

  f.writer.Log(2, "Entry", __FILE__, __LINE__, "nsvyra::av::AppRoom::AsyncEnterRoom", 0,
               "room %s\tuser %d", "r1", 7);
  f.writer.Log(3, "VYRA", __FILE__, __LINE__, "Debug", 0, "not at the default level");
  f.clock.Advance(5);
  f.writer.Log(0, "VYRA", __FILE__, __LINE__, "Run", 0, "important");
  f.writer.Log(5, "VYRA", __FILE__, __LINE__, "Run", 0, "no such level");
  f.writer.Log(-1, "VYRA", __FILE__, __LINE__, "Run", 0, "no such level");

  EXPECT_EQ(ReadWholeFile(f.writer.GetLogFilePath()),
            kOpening +
                ExpectedLine("12:00:00.250", 'I', "Entry", "AsyncEnterRoom", "room r1 user 7") +
                ExpectedLine("12:00:00.255", 'U', "VYRA", "Run", "important"));
}

TEST(LogWriter, LevelsAndEnablingDecideWhetherAFileIsOpen) {
  LoggerFixture f(LocalMs(2026, 3, 10, 12, 0, 0, 0));
  ASSERT_EQ(f.writer.SetLogDir(f.folder), LogWriter::kResultOk);
  const std::string path = f.FileOfDay(2026, 3, 10);

  f.writer.Log(2, "VYRA", __FILE__, __LINE__, "Run", 0, "while disabled");
  EXPECT_FALSE(PathExists(path));

  EXPECT_EQ(f.writer.SetLogLevel(5, 1), LogWriter::kResultInvalidArgument);
  EXPECT_EQ(f.writer.SetLogLevel(2, 5), LogWriter::kResultInvalidArgument);
  EXPECT_EQ(f.writer.file_level(), LogWriter::kDefaultFileLevel);
  EXPECT_EQ(f.writer.debug_output_level(), LogWriter::kDefaultDebugOutputLevel);

  ASSERT_EQ(f.writer.SetLogLevel(4, 0), LogWriter::kResultOk);
  EXPECT_FALSE(PathExists(path));  // not enabled: nothing opens
  EXPECT_TRUE(f.writer.Enable(true));
  f.writer.Log(4, "VYRA", __FILE__, __LINE__, "Run", 0, "verbose");
  const std::string verbose = ExpectedLine("12:00:00.000", 'V', "VYRA", "Run", "verbose");
  EXPECT_EQ(ReadWholeFile(path), kOpening + verbose);

  ASSERT_EQ(f.writer.SetLogLevel(0, 0), LogWriter::kResultOk);  // no file at level 0
  f.writer.Log(0, "VYRA", __FILE__, __LINE__, "Run", 0, "after close");
  EXPECT_EQ(ReadWholeFile(path), kOpening + verbose);

  ASSERT_EQ(f.writer.SetLogLevel(2, 1), LogWriter::kResultOk);  // enabled: opens again
  EXPECT_EQ(ReadWholeFile(path), kOpening + verbose + kOpening);
  EXPECT_FALSE(f.writer.Enable(false));
  f.writer.Log(0, "VYRA", __FILE__, __LINE__, "Run", 0, "disabled again");
  EXPECT_EQ(ReadWholeFile(path), kOpening + verbose + kOpening);
}

TEST(LogWriter, TheFirstLineAfterMidnightGoesToTheNewDaysFile) {
  LoggerFixture f(LocalMs(2026, 3, 10, 23, 59, 59, 900));
  ASSERT_EQ(f.writer.SetLogDir(f.folder), LogWriter::kResultOk);
  ASSERT_TRUE(f.writer.Enable(true));
  f.writer.Log(2, "VYRA", __FILE__, __LINE__, "Run", 0, "before");
  f.clock.Advance(200);
  f.writer.Log(2, "VYRA", __FILE__, __LINE__, "Run", 0, "after");

  EXPECT_EQ(ReadWholeFile(f.FileOfDay(2026, 3, 10)),
            kOpening + ExpectedLine("23:59:59.900", 'I', "VYRA", "Run", "before"));
  EXPECT_EQ(ReadWholeFile(f.FileOfDay(2026, 3, 11)),
            kOpening + ExpectedLine("00:00:00.100", 'I', "VYRA", "Run", "after"));
  EXPECT_EQ(f.writer.GetLogFilePath(), f.FileOfDay(2026, 3, 11));
}

TEST(LogWriter, RollsAFileThatGrowsPastTheLimit) {
  LoggerFixture f(LocalMs(2026, 3, 10, 8, 0, 0, 0));
  ASSERT_EQ(f.writer.SetLogDir(f.folder), LogWriter::kResultOk);
  const std::string path = f.FileOfDay(2026, 3, 10);
  // Today's file is at the limit already (a sparse file), with two older copies.
  WriteWholeFile(path, "");
  std::filesystem::resize_file(FsPath(path), LogWriter::kRollBytes);
  WriteWholeFile(path + ".1", "first copy");
  WriteWholeFile(path + ".2", "second copy");

  ASSERT_TRUE(f.writer.Enable(true));
  f.writer.Log(2, "VYRA", __FILE__, __LINE__, "Run", 0, "over the limit");
  f.writer.Log(2, "VYRA", __FILE__, __LINE__, "Run", 0, "fresh file");

  const std::string over = ExpectedLine("08:00:00.000", 'I', "VYRA", "Run", "over the limit");
  EXPECT_EQ(ReadWholeFile(path + ".2"), "first copy");
  EXPECT_EQ(std::filesystem::file_size(FsPath(path + ".1")),
            LogWriter::kRollBytes + kOpening.size() + over.size());
  EXPECT_EQ(testsupport::ReadFileFrom(path + ".1", LogWriter::kRollBytes), kOpening + over);
  // The new file starts without a banner.
  EXPECT_EQ(ReadWholeFile(path), ExpectedLine("08:00:00.000", 'I', "VYRA", "Run", "fresh file"));
}

TEST(LogWriter, OpeningPurgesEarlierDaysOfThisAndThePreviousMonth) {
  struct Case {
    int year, month, day;             // today
    std::vector<std::string> purged;  // present before the file opens, gone after
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {2026,
       3,
       10,
       {DayFile(2026, 3, 1), DayFile(2026, 3, 7), DayFile(2026, 3, 7) + ".1",
        DayFile(2026, 3, 7) + ".2", DayFile(2026, 2, 1), DayFile(2026, 2, 28), DayFile(2026, 2, 31),
        DayFile(2026, 2, 15) + ".2"},
       {DayFile(2026, 3, 8), DayFile(2026, 3, 8) + ".1", DayFile(2026, 3, 9), DayFile(2026, 1, 31),
        DayFile(2025, 3, 5), DayFile(2026, 3, 11), "other.log"}},
      {2026,
       1,
       2,
       {DayFile(2025, 12, 1), DayFile(2025, 12, 31), DayFile(2025, 12, 31) + ".1"},
       {DayFile(2026, 1, 1), DayFile(2025, 11, 30), DayFile(2024, 12, 5)}},
      {2026, 3, 3, {DayFile(2026, 2, 27)}, {DayFile(2026, 3, 1), DayFile(2026, 3, 2)}},
  };
  for (const Case& c : cases) {
    LoggerFixture f(LocalMs(c.year, c.month, c.day, 9, 30, 0, 0));
    ASSERT_EQ(f.writer.SetLogDir(f.folder), LogWriter::kResultOk);
    for (const auto* names : {&c.purged, &c.kept}) {
      for (const std::string& name : *names) WriteWholeFile(f.folder + f.kSeparator + name, "x");
    }
    ASSERT_TRUE(f.writer.Enable(true));
    for (const std::string& name : c.purged) {
      EXPECT_FALSE(PathExists(f.folder + f.kSeparator + name)) << c.day << ": " << name;
    }
    for (const std::string& name : c.kept) {
      EXPECT_TRUE(PathExists(f.folder + f.kSeparator + name)) << c.day << ": " << name;
    }
  }
}

TEST(LogWriter, ScrambledLinesCarryTheMarkAndTheKeyRestartsEachLine) {
  LoggerFixture f(LocalMs(2026, 3, 10, 12, 0, 0, 0));
  ASSERT_EQ(f.writer.SetLogDir(f.folder), LogWriter::kResultOk);
  f.writer.DisableEncryptLog(false);
  EXPECT_TRUE(f.writer.scrambled());
  ASSERT_TRUE(f.writer.Enable(true));
  f.writer.Log(2, "VYRA", __FILE__, __LINE__, "Run", 0, "secret %d", 42);
  f.writer.DisableEncryptLog(true);  // its own line is written plainly

  const std::string key = logtest::kTestKey;
  EXPECT_EQ(
      ReadWholeFile(f.FileOfDay(2026, 3, 10)),
      logtest::Scrambled(BannerStars(), key) +
          logtest::Scrambled(StartLine(os::CurrentProcessId()), key) +
          logtest::Scrambled(ExpectedLine("12:00:00.000", 'I', "VYRA", "Run", "secret 42"), key) +
          ExpectedLine("12:00:00.000", 'I', "Log", "DisableEncryptLog", "DisableEncryptLog:1"));
}

TEST(LogWriter, DeletesListedFilesAndGoesOnWritingToday) {
  LoggerFixture f(LocalMs(2026, 3, 10, 12, 0, 0, 0));
  ASSERT_EQ(f.writer.SetLogDir(f.folder), LogWriter::kResultOk);
  ASSERT_TRUE(f.writer.Enable(true));
  const std::string today = DayFile(2026, 3, 10);
  WriteWholeFile(f.folder + f.kSeparator + "packed.log", "x");
  WriteWholeFile(f.folder + f.kSeparator + "kept.log", "x");

  f.writer.DeleteLogFiles({"packed.log", "missing.log", today});
  EXPECT_FALSE(PathExists(f.folder + f.kSeparator + "packed.log"));
  EXPECT_TRUE(PathExists(f.folder + f.kSeparator + "kept.log"));
  f.writer.Log(2, "VYRA", __FILE__, __LINE__, "Run", 0, "after the upload");
  // Today's file was deleted while closed; it starts again with the next line, no banner.
  EXPECT_EQ(ReadWholeFile(f.FileOfDay(2026, 3, 10)),
            ExpectedLine("12:00:00.000", 'I', "VYRA", "Run", "after the upload"));
}

TEST(LogWriter, AnEmptyFolderChangesNothing) {
  LoggerFixture f(LocalMs(2026, 3, 10, 12, 0, 0, 0));
  EXPECT_EQ(f.writer.SetLogDir(""), LogWriter::kResultInvalidArgument);
  EXPECT_EQ(f.writer.GetLogDir(), f.folder);
}

TEST(LogWriter, NamesOfDailyFilesRolledCopiesAndArchives) {
  const int64_t seconds = LocalMs(2026, 1, 2, 3, 4, 5, 0) / 1000;
  EXPECT_EQ(LogWriter::MakeDailyFileName(seconds), "VAVEZUR_20260102.log");
  EXPECT_EQ(LogWriter::MakeArchiveName(seconds, "RUZAZUZ", "log"), "RUZAZUZ_20260102.log");
  const std::string suffixes[] = {LogWriter::GetRollSuffix(0), LogWriter::GetRollSuffix(1),
                                  LogWriter::GetRollSuffix(2), LogWriter::GetRollSuffix(3),
                                  LogWriter::GetRollSuffix(-1)};
  EXPECT_EQ(std::vector<std::string>(std::begin(suffixes), std::end(suffixes)),
            (std::vector<std::string>{"", ".1", ".2", "", ""}));
}

TEST(LogWriter, CarriesThePlatformLinesAtLevelsDAndV) {
  LoggerFixture f(LocalMs(2026, 3, 10, 12, 0, 0, 0));
  ASSERT_EQ(f.writer.SetLogDir(f.folder), LogWriter::kResultOk);
  ASSERT_EQ(f.writer.SetLogLevel(4, 0), LogWriter::kResultOk);
  ASSERT_TRUE(f.writer.Enable(true));
  kyblog_remove_hook();
  ASSERT_TRUE(f.writer.InstallPlatformBridge());
  errno = 0;
  EXPECT_FALSE(f.writer.InstallPlatformBridge());
  EXPECT_EQ(errno, 17);

  kyblog(0, "thread", 10, "important %d", 0);
  kyblog(2, "task", 20, "warning %s", "two");
  kyblog(3, "lock", 30, "notice");
  kyblog(4, "Timer", 40, "debug\tline");
  kyblog(5, "Timer", 50, "no such level");
  kyblog_remove_hook();

  EXPECT_EQ(ReadWholeFile(f.FileOfDay(2026, 3, 10)),
            kOpening + ExpectedLine("12:00:00.000", 'D', "thread", "thread", "important 0") +
                ExpectedLine("12:00:00.000", 'D', "task", "task", "warning two") +
                ExpectedLine("12:00:00.000", 'V', "lock", "lock", "notice") +
                ExpectedLine("12:00:00.000", 'V', "Timer", "Timer", "debug line"));
}

TEST(LogWriter, WithDefaultLevelsNoPlatformLineIsWritten) {
  LoggerFixture f(LocalMs(2026, 3, 10, 12, 0, 0, 0));
  ASSERT_EQ(f.writer.SetLogDir(f.folder), LogWriter::kResultOk);
  ASSERT_TRUE(f.writer.Enable(true));
  kyblog_remove_hook();
  ASSERT_TRUE(f.writer.InstallPlatformBridge());
  kyblog(0, "thread", 10, "important");
  kyblog_remove_hook();
  EXPECT_EQ(ReadWholeFile(f.FileOfDay(2026, 3, 10)), kOpening);
}

}  // namespace
