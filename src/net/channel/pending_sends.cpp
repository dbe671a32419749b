#include "net/channel/pending_sends.h"

namespace {
constexpr uint64_t kMsPerSecond = 1000;
}  // namespace

uint32_t PendingSends::Add(std::vector<uint8_t> frame, uint32_t try_count, uint32_t interval_ms,
                           bool call_timeout) {
  ScopedLock hold(lock_);
  const uint32_t id = ++last_id_;
  PendingSend& record = records_[id];
  record.frame = std::move(frame);
  record.try_count = try_count;
  record.interval_ms = interval_ms;
  record.call_timeout = call_timeout;
  return id;
}

bool PendingSends::Cancel(uint32_t id) {
  ScopedLock hold(lock_);
  return records_.erase(id) > 0;
}

std::vector<uint32_t> PendingSends::TakeAll(bool report) {
  std::vector<uint32_t> ids;
  std::map<uint32_t, PendingSend> gone;
  {
    ScopedLock hold(lock_);
    gone.swap(records_);
  }
  if (report) {
    for (const auto& [id, record] : gone) {
      if (record.call_timeout) ids.push_back(id);
    }
  }
  return ids;
}

bool PendingSends::AnyDue() const {
  ScopedLock hold(lock_);
  const uint64_t now_ms = clock_.NowMs();
  for (const auto& [id, record] : records_) {
    if (record.next_ms <= now_ms) return true;
  }
  return false;
}

bool PendingSends::empty() const {
  ScopedLock hold(lock_);
  return records_.empty();
}

size_t PendingSends::size() const {
  ScopedLock hold(lock_);
  return records_.size();
}

void PendingSends::SpendTry(PendingSend& record, uint64_t now_ms) const {
  --record.try_count;
  // Whole seconds, as the servers' retry tables expect.
  record.next_ms = now_ms + record.interval_ms / kMsPerSecond * kMsPerSecond;
}
