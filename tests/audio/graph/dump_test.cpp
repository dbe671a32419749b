// The debug dump folder, its marker files and the PCM dumps they switch on.
#include "audio/graph/dump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A private desktop for one test; the dump tables are emptied before and after.
class DumpTest : public testing::Test {
 protected:
  // The order matters: the new desktop is set first, then the remembered answers are dropped, and
  // the prefix is worked out last. A prefix computed earlier would still belong to the desktop
  // before it.
  void SetUp() override {
    static std::atomic<int> serial{0};
    // The clock value keeps separate runs apart, and the serial keeps tests of one run apart even
    // when they start on the same tick.
    desktop_ = fs::temp_directory_path() /
               ("keld-dump-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
                std::to_string(serial++));
    fs::create_directories(desktop_);
    SetDumpDesktopOverride(desktop_.string().c_str());
    CloseAllDumps();
    UpdateDumpFolderPrefix();
  }
  void TearDown() override {
    // The dump files are closed before their folder is removed, since Windows does not by default
    // delete a file that is still open.
    CloseAllDumps();
    SetDumpDesktopOverride(nullptr);
    UpdateDumpFolderPrefix();
    std::error_code ignored;
    // The form with an error code does not throw, so a failed removal cannot turn into a failure
    // of the test.
    fs::remove_all(desktop_, ignored);
  }
  fs::path folder() const { return desktop_ / kDumpFolderName; }
  static void Touch(const fs::path& p) { std::ofstream(p) << "1"; }
  // The dump files whose names begin with `stem`.
  std::vector<fs::path> DumpsOf(const std::string& stem) const {
    std::vector<fs::path> found;
    // The folder must exist, because directory_iterator throws on a missing one.
    for (const auto& e : fs::directory_iterator(folder())) {
      const std::string n = e.path().filename().string();
      // A dump is named by the stem, eight more characters and .pcm, twelve in all. For mixout
      // that makes 18 characters; the length check keeps out the marker, which is the bare stem,
      // and longer names with the same beginning.
      if (n.rfind(stem, 0) == 0 && n.size() == stem.size() + 12 &&
          n.substr(n.size() - 4) == ".pcm") {
        found.push_back(e.path());
      }
    }
    return found;
  }

  fs::path desktop_;
};

TEST_F(DumpTest, WithoutTheFolderNothingIsLookedUpEvenBesideTheHost) {
  // The buffer starts with text in it, so that the failed lookup can be seen to leave it alone.
  char out[256] = "untouched";
  EXPECT_EQ(GetDumpPathIfDirExists("mixout", out, sizeof(out)), nullptr);
  EXPECT_STREQ(out, "untouched");
  EXPECT_FALSE(GetDumpFolderPrefix(out, sizeof(out)));
  // A marker in the working directory must not switch a dump on.
  const fs::path before = fs::current_path();
  fs::current_path(desktop_);
  Touch(desktop_ / "mixout");
  const int16_t samples[4] = {1, 2, 3, 4};
  EXPECT_EQ(DumpPcmIfEnabled(samples, 2, 4, "mixout", 0), kDumpDisabled);
  EXPECT_FALSE(IsDumpEnabled("mixout"));
  // The working directory belongs to the whole process. It is put back before TearDown removes the
  // folder and before another test runs.
  fs::current_path(before);
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(DumpTest, BuildsPathsAndCreatesTheFolderOnlyWhenAsked) {
  char marker[kDumpMarkerPathBytes];
  // The marker path is pure text: it is built although the folder is missing, and building it does
  // not create the folder.
  ASSERT_NE(GetDumpMarkerPath("WRITE_PCM.config", marker), nullptr);
  EXPECT_EQ(fs::path(marker), folder() / "WRITE_PCM.config");
  EXPECT_FALSE(fs::exists(folder()));
  const std::string huge(600, 'x');
  EXPECT_EQ(GetDumpMarkerPath(huge.c_str(), marker), nullptr);
  EXPECT_STREQ(marker, "");

  char path[512] = "x";
  // On failure the result is null and the buffer becomes an empty string, so no half path is left
  // to be used by mistake. With size 0 there is no room even for the terminator.
  EXPECT_EQ(GetDumpFilePath("a.pcm", path, 10), nullptr);  // does not fit
  EXPECT_STREQ(path, "");
  EXPECT_EQ(GetDumpFilePath("a.pcm", path, 0), nullptr);
  ASSERT_NE(GetDumpFilePath("a.pcm", path, sizeof(path)), nullptr);
  EXPECT_EQ(fs::path(path), folder() / "a.pcm");
  EXPECT_TRUE(fs::is_directory(folder()));

  char cut[8];
  // Unlike GetDumpFilePath, this call cuts a path that does not fit: 8 bytes hold 7 characters and
  // the terminator, and the result is still not null.
  ASSERT_NE(GetDumpPathIfDirExists("x", cut, sizeof(cut)), nullptr);
  EXPECT_EQ(std::string(cut).size(), 7u);
  // The folder exists now, and the prefix is not refreshed by itself. It must end in a separator,
  // of either kind, because a dump name is appended straight to it.
  UpdateDumpFolderPrefix();
  char prefix[256];
  ASSERT_TRUE(GetDumpFolderPrefix(prefix, sizeof(prefix)));
  const std::string p = prefix;
  EXPECT_TRUE(p.back() == '/' || p.back() == '\\') << p;

  // A file where the folder should be.
  fs::remove_all(folder());
  // A plain file now has the folder's name, so the folder cannot be created and the call must
  // report failure.
  Touch(folder());
  EXPECT_EQ(GetDumpFilePath("a.pcm", path, sizeof(path)), nullptr);
}

TEST_F(DumpTest, AMarkerSwitchesItsDumpOnAndAnswersStayUntilCloseAllDumps) {
  fs::create_directories(folder());
  Touch(folder() / "mixout");
  // SetUp worked out the prefix while the folder was missing, so it has to be done again or the
  // marker would not be found.
  UpdateDumpFolderPrefix();
  const int16_t first[3] = {1, -2, 3};
  const int16_t second[2] = {400, -500};
  // The answer is the number of samples, not of bytes: 3 here and 2 for the next call.
  EXPECT_EQ(DumpPcmIfEnabled(first, 2, 3, "mixout", 0), 3);
  EXPECT_EQ(DumpPcmIfEnabled(second, 2, 2, "mixout", 0), 2);
  EXPECT_TRUE(IsDumpEnabled("mixout"));

  EXPECT_EQ(DumpPcmIfEnabled(first, 2, 3, "indev", 0), kDumpDisabled);
  Touch(folder() / "indev");  // too late: the absence is remembered
  EXPECT_EQ(DumpPcmIfEnabled(first, 2, 3, "indev", 0), kDumpDisabled);
  // This forgets the remembered absence of indev and also closes the mixout dump, so the file read
  // below is complete.
  CloseAllDumps();
  EXPECT_TRUE(IsDumpEnabled("indev"));

  const auto dumps = DumpsOf("mixout");
  ASSERT_EQ(dumps.size(), 1u);
  std::ifstream in(dumps[0], std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Both calls went to one file, one after the other: (3 + 2) samples of 2 bytes make 10, with no
  // header before them.
  ASSERT_EQ(bytes.size(), 10u);
  const int16_t expected[5] = {1, -2, 3, 400, -500};
  EXPECT_EQ(std::memcmp(bytes.data(), expected, 10), 0);
}

TEST_F(DumpTest, MissingDataIsWrittenAsFillWithoutOverrunning) {
  fs::create_directories(folder());
  const std::string path = (folder() / "silence").string();
  // Without data, samples of 4 bytes are not filled: the answer is 0 and no file appears.
  EXPECT_EQ(WritePcmDump(nullptr, 4, 100, path.c_str(), 0), 0);
  EXPECT_TRUE(DumpsOf("silence").empty());  // nothing registered
  // Two full runs of fill and five samples more, so the last run is a partial one and a count
  // rounded to whole runs would show in the file size.
  constexpr uint32_t kCount = kDumpFillSamples * 2 + 5;
  EXPECT_EQ(WritePcmDump(nullptr, 2, kCount, path.c_str(), 7), static_cast<int32_t>(kCount));
  CloseAllDumps();
  const auto dumps = DumpsOf("silence");
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(fs::file_size(dumps[0]), kCount * 2);
  std::ifstream in(dumps[0], std::ios::binary);
  // Two bytes before the end lies the last sample, which belongs to the partial run and must hold
  // the fill value 7.
  in.seekg(kCount * 2 - 2);
  int16_t last = 0;
  in.read(reinterpret_cast<char*>(&last), 2);
  EXPECT_EQ(last, 7);
}

TEST_F(DumpTest, MarkerAnswersAreCachedPerPath) {
  fs::create_directories(folder());
  const std::string present = (folder() / "on").string();
  const std::string absent = (folder() / "off").string();
  Touch(present);
  EXPECT_EQ(IsDumpMarkerPresent(present.c_str()), 1);
  // The marker is gone from disk, but the first answer stands until CloseAllDumps. Putting a
  // marker in place or removing it has no effect on a path already asked about.
  fs::remove(present);
  EXPECT_EQ(IsDumpMarkerPresent(present.c_str()), 1);
  EXPECT_EQ(IsDumpMarkerPresent(absent.c_str()), 0);
  EXPECT_EQ(IsDumpMarkerPresent(nullptr), 0);
  CloseAllDumps();
  EXPECT_EQ(IsDumpMarkerPresent(present.c_str()), 0);
}

// A path that does not fit the tables is never cut short: the cut text names another file.
TEST_F(DumpTest, APathTooLongForTheTablesSwitchesNothingOn) {
  // A desktop whose dump folder, cut to the prefix length, ends in "<desktop>/KELD_DBG".
  const size_t desktopChars = kDumpPrefixChars - std::strlen("/KELD_DBG");
  const std::string base = desktop_.string() + "/";
  // The temporary path must be shorter than the target, or the unsigned subtraction below would
  // wrap to a huge length.
  ASSERT_LT(base.size(), desktopChars);
  const fs::path deep = base + std::string(desktopChars - base.size(), 'd');
  ASSERT_EQ(deep.string().size(), desktopChars);
  fs::create_directories(deep / kDumpFolderName);
  // This is the file that a cut prefix with mixout appended would name. It exists on purpose, so
  // cutting the prefix would switch the dump on and fail the test.
  Touch(deep.string() + "/KELD_DBGmixout");
  SetDumpDesktopOverride(deep.string().c_str());
  UpdateDumpFolderPrefix();
  char prefix[256];
  EXPECT_FALSE(GetDumpFolderPrefix(prefix, sizeof(prefix)));
  EXPECT_FALSE(IsDumpEnabled("mixout"));

  // A name that does not fit after the prefix.
  SetDumpDesktopOverride(desktop_.string().c_str());
  fs::create_directories(folder());
  UpdateDumpFolderPrefix();
  ASSERT_TRUE(GetDumpFolderPrefix(prefix, sizeof(prefix)));
  // The name alone is already kDumpNameChars long, so with any prefix in front of it the path is
  // too long.
  const std::string name(kDumpNameChars, 'n');
  const std::string cut = (std::string(prefix) + name).substr(0, kDumpNameChars);
  // The cut path is made to exist as well, so a lookup that shortened the path would find a
  // marker.
  Touch(cut);
  const int16_t samples[2] = {1, 2};
  EXPECT_FALSE(IsDumpEnabled(name.c_str()));
  EXPECT_EQ(DumpPcmIfEnabled(samples, 2, 2, name.c_str(), 0), kDumpDisabled);
}

class DumpThreadedTest : public DumpTest {};

TEST_F(DumpThreadedTest, NodesOnSeveralThreadsShareTheTables) {
  fs::create_directories(folder());
  Touch(folder() / "a");
  Touch(folder() / "b");
  UpdateDumpFolderPrefix();
  const int16_t samples[160] = {};
  std::vector<std::thread> nodes;
  // The name a appears twice, so two threads write to the same dump, while none has no marker and
  // exercises the remembered absence.
  for (const char* name : {"a", "b", "a", "none"}) {
    nodes.emplace_back([name, &samples] {
      for (int i = 0; i < 200; ++i) DumpPcmIfEnabled(samples, 2, 160, name, 0);
    });
  }
  for (int i = 0; i < 20; ++i) {
    IsDumpEnabled("b");
    // The tables are emptied at i = 9 and i = 19, possibly while the writers are still running.
    if (i % 10 == 9) CloseAllDumps();
  }
  for (auto& t : nodes) t.join();
  CloseAllDumps();
  // The closes in the loop may split a dump over several files, so the test does not ask for an
  // exact number.
  EXPECT_FALSE(DumpsOf("a").empty());
  EXPECT_TRUE(DumpsOf("none").empty());
}

}  // namespace
