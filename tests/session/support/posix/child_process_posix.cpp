/*
 * Starts this program again with posix_spawn and tracks the child by its pid. Start sets the
 * running state, and either a successful Wait or the destructor reaps the child. A pid is held
 * only while its child is unreaped, so a signal cannot reach a process that later got the same
 * number.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "session/support/child_process.h"
#include "support/wait_for.h"

extern char** environ;

namespace session_test {

struct ChildProcess::Running {
  pid_t pid = 0;
};

namespace {
// True when the "NAME=value" entry `entry` sets one of the names that `values` set.
bool SetByOneOf(const char* entry, const std::vector<std::string>& values) {
  const char* equals = std::strchr(entry, '=');
  const size_t length = equals ? static_cast<size_t>(equals - entry) : std::strlen(entry);
  for (const std::string& v : values) {
    // The size test keeps v[length] in range. For "PATH=/bin" length is 4, so "PATH=/x" matches
    // and "PATHS=1" does not.
    if (v.size() > length && v[length] == '=' && v.compare(0, length, entry, length) == 0) {
      return true;
    }
  }
  return false;
}
}  // namespace

ChildProcess::ChildProcess() = default;

ChildProcess::~ChildProcess() {
  if (!running_) return;
  kill(running_->pid, SIGKILL);
  // Reaps the killed child, which would otherwise stay a zombie.
  waitpid(running_->pid, nullptr, 0);
}

bool ChildProcess::Start(const std::string& filter, const std::vector<std::string>& environment) {
  if (running_) return false;
  char self[PATH_MAX] = {};
  // readlink adds no terminator; the byte held back stays zero from the initializer.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return false;
  std::string filter_arg = "--gtest_filter=" + filter;
  std::string brief = "--gtest_brief=1";
  char* argv[] = {self, filter_arg.data(), brief.data(), nullptr};
  std::vector<std::string> values = environment;
  std::vector<char*> envp;
  // These pointers lead into `values`, which must stay unchanged until the spawn.
  for (std::string& v : values) envp.push_back(v.data());
  for (char** e = environ; *e; ++e) {
    if (!SetByOneOf(*e, values)) envp.push_back(*e);
  }
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()) != 0) return false;
  running_ = std::make_unique<Running>(Running{pid});
  return true;
}

int ChildProcess::Wait(std::chrono::milliseconds limit) {
  if (!running_) return -1;
  int status = 0;
  const pid_t pid = running_->pid;
  // With WNOHANG, waitpid gives 0 while the child runs, so a timeout leaves it unreaped and Wait
  // can be called again.
  const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
  if (!ended) return -1;
  running_.reset();
  // A child ended by SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace session_test
