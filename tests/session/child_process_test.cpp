// The second process of the two-process tests: the child gets the values it is given in place
// of the inherited ones, its exit code comes back, a wait that runs out says so, and a child
// still running when its owner goes is ended.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "session/support/child_process.h"
#include "support/wait_for.h"

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The child's side: "exit" ends with 7 when the replaced value arrived (3 when the inherited
// one did), "beat" adds a byte to a file every 20 ms for a minute.
TEST(ChildProcessProbe, Run) {
  const std::string mode = Env("VZ_CHILD_PROBE");
  if (mode.empty()) GTEST_SKIP() << "started by the child process tests";
  if (mode == "exit") std::exit(Env("VZ_TEST_DATA") == "given" ? 7 : 3);
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < end) {
    std::ofstream(Env("VZ_CHILD_PROBE_FILE"), std::ios::app) << '.';
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST(ChildProcessTest, GivenValuesReplaceInheritedOnesAndTheExitCodeComesBack) {
  // ctest gives every test program VZ_TEST_DATA: the child must see the given value instead.
  ASSERT_FALSE(Env("VZ_TEST_DATA").empty());
  session_test::ChildProcess child;
  ASSERT_TRUE(child.Start("ChildProcessProbe.Run", {"VZ_CHILD_PROBE=exit", "VZ_TEST_DATA=given"}));
  EXPECT_FALSE(child.Start("ChildProcessProbe.Run", {"VZ_CHILD_PROBE=exit"}))
      << "a second start while the first child runs";
  EXPECT_EQ(child.Wait(std::chrono::seconds(60)), 7);
  EXPECT_EQ(child.Wait(std::chrono::milliseconds(1)), -1) << "no child is left to wait for";
}

TEST(ChildProcessTest, AChildStillRunningIsEndedWithItsOwner) {
  const std::filesystem::path beats =
      std::filesystem::temp_directory_path() /
      ("vz_child_beats_" +
       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  auto size = [&] {
    std::error_code ignored;
    const auto n = std::filesystem::file_size(beats, ignored);
    return ignored ? 0 : n;
  };
  {
    session_test::ChildProcess child;
    ASSERT_TRUE(child.Start("ChildProcessProbe.Run",
                            {"VZ_CHILD_PROBE=beat", "VZ_CHILD_PROBE_FILE=" + beats.string()}));
    ASSERT_TRUE(WaitFor([&] { return size() > 0; }, std::chrono::seconds(60)));
    EXPECT_EQ(child.Wait(std::chrono::milliseconds(100)), -1);
  }
  const auto after = size();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // ten beats, had it lived on
  EXPECT_EQ(size(), after) << "the child still beats";
  std::filesystem::remove(beats);
}

}  // namespace
