#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

#include "session/support/child_process.h"
#include "support/wait_for.h"

extern char** environ;

namespace session_test {

ChildProcess::~ChildProcess() {
  if (id_ <= 0) return;
  kill(static_cast<pid_t>(id_), SIGKILL);
  waitpid(static_cast<pid_t>(id_), nullptr, 0);
}

bool ChildProcess::Start(const std::string& filter, const std::vector<std::string>& environment) {
  char self[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return false;
  std::string filter_arg = "--gtest_filter=" + filter;
  std::string brief = "--gtest_brief=1";
  char* argv[] = {self, filter_arg.data(), brief.data(), nullptr};
  std::vector<std::string> values = environment;
  std::vector<char*> envp;
  for (std::string& v : values) envp.push_back(v.data());
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()) != 0) return false;
  id_ = pid;
  return true;
}

int ChildProcess::Wait(std::chrono::milliseconds limit) {
  if (id_ <= 0) return -1;
  int status = 0;
  const bool ended =
      WaitFor([&] { return waitpid(static_cast<pid_t>(id_), &status, WNOHANG) == id_; }, limit);
  if (!ended) return -1;
  id_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace session_test
