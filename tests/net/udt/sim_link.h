// Test support for the transport: a seeded, lossy, reordering, duplicating link on a virtual
// clock, and the timer table of a pretend room network. Same seed, same run.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace udtsim {

using Bytes = std::vector<uint8_t>;

// Uniform numbers from the engine's raw output, so that every standard library gives the same.
class Dice {
 public:
  explicit Dice(uint32_t seed) : engine_(seed) {}
  // True with the given probability.
  bool Chance(double p) { return Unit() < p; }
  // 0..n-1.
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(engine_() % n); }
  double Unit() { return static_cast<double>(engine_()) / 4294967296.0; }

 private:
  std::mt19937 engine_;
};

struct LinkConfig {
  double loss = 0;
  double duplicate = 0;
  uint32_t delay_ms = 25;  // one way
  uint32_t jitter_ms = 0;  // extra delay drawn per packet: packets overtake each other
};

class Link {
 public:
  Link(LinkConfig config, uint32_t seed) : config_(config), dice_(seed) {}

  void Send(uint64_t now, const Bytes& bytes) {
    ++sent_;
    if (dice_.Chance(config_.loss)) return;
    Schedule(now, bytes);
    if (dice_.Chance(config_.duplicate)) Schedule(now, bytes);
  }

  // Everything due by `now`, in arrival order.
  std::vector<Bytes> Due(uint64_t now) {
    std::vector<Bytes> out;
    while (!in_flight_.empty() && in_flight_.begin()->first.first <= now) {
      out.push_back(std::move(in_flight_.begin()->second));
      in_flight_.erase(in_flight_.begin());
    }
    return out;
  }

  uint32_t sent() const { return sent_; }

 private:
  void Schedule(uint64_t now, const Bytes& bytes) {
    const uint64_t at = now + config_.delay_ms + dice_.Below(config_.jitter_ms + 1);
    in_flight_.emplace(std::make_pair(at, order_++), bytes);
  }

  LinkConfig config_;
  Dice dice_;
  std::map<std::pair<uint64_t, uint64_t>, Bytes> in_flight_;
  uint64_t order_ = 0;
  uint32_t sent_ = 0;
};

// Periodic timers as the room network keeps them: armed by id, re-armed in place.
class Timers {
 public:
  void Set(uint64_t now, uint32_t period_ms, uint32_t id) {
    timers_[id] = {period_ms, now + period_ms};
  }
  void Kill(uint32_t id) {
    if (id == 0xFFFFFFFF) {
      timers_.clear();
    } else {
      timers_.erase(id);
    }
  }
  bool Armed(uint32_t id) const { return timers_.count(id) != 0; }
  uint32_t Period(uint32_t id) const { return Armed(id) ? timers_.at(id).period : 0; }

  // The ids due by `now`, each moved to its next expiry.
  std::vector<uint32_t> Due(uint64_t now) {
    std::vector<uint32_t> due;
    for (auto& [id, timer] : timers_) {
      if (timer.next <= now) {
        due.push_back(id);
        timer.next = now + timer.period;
      }
    }
    return due;
  }

 private:
  struct Timer {
    uint32_t period;
    uint64_t next;
  };
  std::map<uint32_t, Timer> timers_;
};

}  // namespace udtsim
