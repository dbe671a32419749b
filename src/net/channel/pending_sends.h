// The queue of a command channel's pending sends, shared by the TCP and the UDP channel.
//
// Each record is written up to its try count. After a try its next time is now plus its
// interval counted in whole seconds (an interval below 1000 ms makes it due again at once);
// once its tries are spent and its last interval has passed it expires. Times are taken on
// the channel's monotonic clock, so a try's interval is never cut short by a wall-clock step
// or a second boundary.
//
// Thread-safe: every operation takes the queue's lock; a walk holds it while it visits, and
// time-outs are reported by the caller after the lock is left.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/lock.h"

struct PendingSend {
  std::vector<uint8_t> frame;
  uint32_t try_count = 0;  // writes still to make
  uint32_t interval_ms = 0;
  uint64_t next_ms = 0;  // earliest time of the next write or of expiry; 0 = at once
  bool call_timeout = false;
};

class PendingSends {
 public:
  explicit PendingSends(IClock& clock) : clock_(clock) {}

  // Queues a record; its id.
  uint32_t Add(std::vector<uint8_t> frame, uint32_t try_count, uint32_t interval_ms,
               bool call_timeout);
  bool Cancel(uint32_t id);
  // Removes every record; the ids of the flagged ones, ascending, when `report` is set.
  std::vector<uint32_t> TakeAll(bool report);
  // Whether some record's next time has come.
  bool AnyDue() const;
  bool empty() const;
  size_t size() const;

  // What a visitor tells the walk after a try.
  enum class Next { kGoOn, kStop };
  struct WalkResult {
    std::vector<uint32_t> timed_out;  // expired flagged records, ascending
    bool due_left = false;            // a record is due again at once
  };
  // Visits the records in ascending id order, under the lock. A due record with tries left
  // is handed to try_once(id, record) and then spends its try; one without tries expires
  // (the expire(id, record) hook sees it first). The walk ends early when try_once says so.
  template <class Try, class Expire>
  WalkResult Walk(Try&& try_once, Expire&& expire);

  IClock& clock() const { return clock_; }
  CKYBLock& lock() const { return lock_; }

 private:
  void SpendTry(PendingSend& record, uint64_t now_ms) const;

  IClock& clock_;
  mutable CKYBLock lock_;
  std::map<uint32_t, PendingSend> records_;  // under lock_
  uint32_t last_id_ = 0;                     // under lock_
};

template <class Try, class Expire>
PendingSends::WalkResult PendingSends::Walk(Try&& try_once, Expire&& expire) {
  WalkResult result;
  ScopedLock hold(lock_);
  const uint64_t now_ms = clock_.NowMs();
  for (auto at = records_.begin(); at != records_.end();) {
    PendingSend& record = at->second;
    if (now_ms < record.next_ms) {
      ++at;
      continue;
    }
    if (record.try_count > 0) {
      const Next next = try_once(at->first, record);
      SpendTry(record, now_ms);
      if (next == Next::kStop) break;
      ++at;
      continue;
    }
    expire(at->first, record);
    if (record.call_timeout) result.timed_out.push_back(at->first);
    at = records_.erase(at);
  }
  for (const auto& [id, record] : records_) {
    if (record.next_ms <= now_ms) result.due_left = true;
  }
  return result;
}
