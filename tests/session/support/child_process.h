// This test program started again as a second process, for tests whose subject is two
// processes talking: the child runs the tests of one filter with extra environment values.
// Natively only; where it cannot start one (the Windows build under Wine), Start says so.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace session_test {

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child still running is killed.
  ~ChildProcess();

  // Runs this program with --gtest_filter=`filter`, its environment and `environment`
  // ("NAME=value" each). False when no child could be started.
  bool Start(const std::string& filter, const std::vector<std::string>& environment);
  // The child's exit code, or -1 when it has not ended within `limit`.
  int Wait(std::chrono::milliseconds limit);

 private:
  int64_t id_ = -1;
};

}  // namespace session_test
