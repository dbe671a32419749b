// The CPU time and wake-ups of each thread of this process, from the scheduler's own per-thread
// figures, for the benchmarks that split an engine's cost by thread. Empty where the system
// keeps none. Any thread may call.
#pragma once

#include <map>
#include <string>

namespace bench {

struct ThreadTime {
  std::string name;
  double ns = 0;
  double runs = 0;  // times the thread was put on a processor: its wake-ups, roughly
};
// The live threads now, by thread id.
std::map<std::string, ThreadTime> ThreadTimes();

// CPU time and wake-ups of a group of threads (a stage, or one thread name).
struct Usage {
  double ns = 0;
  double runs = 0;
};
using UsageByGroup = std::map<std::string, Usage>;

// Adds what each live thread used since `before` to the group that `groupOf(name)` gives it.
template <typename GroupOf>
void AddSince(const std::map<std::string, ThreadTime>& before, GroupOf groupOf, UsageByGroup* out) {
  for (const auto& [tid, t] : ThreadTimes()) {
    const auto was = before.find(tid);
    Usage& u = (*out)[groupOf(t.name)];
    u.ns += t.ns - (was == before.end() ? 0 : was->second.ns);
    u.runs += t.runs - (was == before.end() ? 0 : was->second.runs);
  }
}

}  // namespace bench
