/*
 * Takes a snapshot of cumulative per-thread counters from procfs; AddSince subtracts an earlier
 * snapshot from a fresh one.
 */
#include "thread_usage.h"

#include <filesystem>
#include <fstream>

namespace bench {

std::map<std::string, ThreadTime> ThreadTimes() {
  std::map<std::string, ThreadTime> out;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    ThreadTime t;
    std::ifstream comm(task.path() / "comm");
    std::getline(comm, t.name);
    std::ifstream schedstat(task.path() / "schedstat");
    double waitedNs = 0;
    // A thread that exits after being listed fails to read here and is left out.
    if (!(schedstat >> t.ns >> waitedNs >> t.runs)) continue;
    out[task.path().filename().string()] = t;
  }
  return out;
}

}  // namespace bench
