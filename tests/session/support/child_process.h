// This test program started again as a second process, for tests whose subject is two
// processes talking: the child runs the tests of one filter with extra environment values.
// Natively a spawned process; in the Windows build a Windows process of the same program (under
// Wine as well), in a job of its own so that it cannot outlive the test that started it.
// Not thread-safe: one test thread owns each child.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace session_test {

class ChildProcess {
 public:
  ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child still running is killed.
  ~ChildProcess();

  // Runs this program with --gtest_filter=`filter`, its environment and `environment`
  // ("NAME=value" each, taking the place of an inherited value of that name). The child writes
  // to this process's standard output and error; on Windows it inherits no other handle. False
  // when no child could be started, or one was started already.
  bool Start(const std::string& filter, const std::vector<std::string>& environment);
  // The child's exit code, or -1 when it has not ended within `limit` (or none was started).
  // Natively a child that a signal ended gives 128 + the signal; on Windows one that an
  // exception ended gives the exception's status, as a negative number.
  int Wait(std::chrono::milliseconds limit);

 private:
  struct Running;
  std::unique_ptr<Running> running_;
};

}  // namespace session_test
