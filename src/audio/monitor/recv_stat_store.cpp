/*
 * Keeps per-user receive records in a vector ordered by creation and, separately, the order in
 * which streams arrived. Each report finds its user's record or appends one, then overwrites just
 * the words that belong to that report, so the different reports build up one record side by side.
 * The queries walk the records from the oldest and copy selected words out. Public methods take
 * the lock themselves, while Find, Append and Remove expect it to be held already.
 */
#include "audio/monitor/recv_stat_store.h"

#include <algorithm>

using namespace recv_record;

namespace {

// A smoothed figure this large is taken as a glitch of the report and ignored.
constexpr int32_t kSmoothedALimit = 7500;
// Lower bound for the earlier value of word kSmoothedB before it is averaged.
constexpr int32_t kSmoothedBFloor = 100;

// The cast has to come before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t Id(uint32_t low, uint32_t high) { return (static_cast<uint64_t>(high) << 32) | low; }

void SetUser(RecvRecord& r, uint64_t user) {
  r[kUserLow] = static_cast<uint32_t>(user);
  r[kUserHigh] = static_cast<uint32_t>(user >> 32);
}

}  // namespace

// At least 1, because Append erases the first record when the list is full and needs one to be
// there.
RecvStatStore::RecvStatStore(int32_t streams)
    : capacity_(static_cast<size_t>(std::max(streams, 1))) {
  users_.reserve(capacity_);
  arrivals_.reserve(capacity_);
}

uint64_t RecvStatStore::UserOf(const RecvRecord& r) { return Id(r[kUserLow], r[kUserHigh]); }

// The pointer goes into users_, so an Append or Remove can invalidate it.
RecvRecord* RecvStatStore::Find(uint64_t user) {
  for (RecvRecord& r : users_) {
    if (UserOf(r) == user) return &r;
  }
  return nullptr;
}

// The new record starts with all words zero apart from the user id. Eviction here follows record
// creation and leaves arrivals_ alone, unlike OnNewStream, which follows stream arrival.
RecvRecord& RecvStatStore::Append(uint64_t user) {
  if (users_.size() >= capacity_) users_.erase(users_.begin());
  RecvRecord& r = users_.emplace_back();
  SetUser(r, user);
  return r;
}

void RecvStatStore::Remove(uint64_t user) {
  std::erase_if(users_, [user](const RecvRecord& r) { return UserOf(r) == user; });
}

// A first report is stored whole and unsmoothed. For a known user the words before kJitterFirst
// are replaced and the two smoothed words averaged: an old A of 40 and a new one of 60 give 50,
// while an old B of 20 is raised to 100 and with a new 200 gives 150.
int32_t RecvStatStore::UpdateRecvReport(const RecvRecord* record) {
  if (!record) return -1;
  ScopedLock lock(lock_);
  RecvRecord* found = Find(UserOf(*record));
  if (!found) {
    Append(UserOf(*record)) = *record;
    return 0;
  }
  RecvRecord& r = *found;
  // A copy, because the assignment below overwrites the record that the old figures are taken
  // from.
  const RecvRecord old = r;
  const auto oldA = static_cast<int32_t>(old[kSmoothedA]);
  const int32_t oldB = std::max(static_cast<int32_t>(old[kSmoothedB]), kSmoothedBFloor);
  r = *record;
  r[kFecKept] = old[kFecKept];
  // Words 16 to 49 belong to the jitter and retransmission reports, so they are put back after the
  // overwrite.
  std::copy(old.begin() + kJitterFirst, old.end(), r.begin() + kJitterFirst);
  const auto newA = static_cast<int32_t>((*record)[kSmoothedA]);
  const auto newB = static_cast<int32_t>((*record)[kSmoothedB]);
  // At 7500 or more neither new figure is used: A keeps its old value and B its old value after
  // the floor.
  if (newA < kSmoothedALimit) {
    r[kSmoothedA] = static_cast<uint32_t>((newA + oldA) / 2);
    r[kSmoothedB] = static_cast<uint32_t>((newB + oldB) / 2);
  } else {
    r[kSmoothedA] = static_cast<uint32_t>(oldA);
    r[kSmoothedB] = static_cast<uint32_t>(oldB);
  }
  return 0;
}

int32_t RecvStatStore::UpdateJitterReport(const JitterReport* record) {
  if (!record) return -1;
  const JitterReport& j = *record;
  ScopedLock lock(lock_);
  const uint64_t user = Id(j[0], j[1]);
  RecvRecord* r = Find(user);
  if (!r) {
    r = &Append(user);
    (*r)[kKind] = kPartialKind;
  }
  // Skips the two id words: report words 2 to 10 land in record words 16 to 24.
  std::copy(j.begin() + 2, j.end(), r->begin() + kJitterFirst);
  return 0;
}

namespace {

// Copies report words [from, from + n) to the record's retransmission part at word `to`.
void CopyArq(const ArqReport& a, RecvRecord& r, size_t from, size_t n, size_t to) {
  std::copy_n(a.begin() + from, n, r.begin() + kArqFirst + to);
}

}  // namespace

// Reports A and B share one layout but update different words of it. For a known user this one
// leaves words 12 to 19 to report B; a new record takes the whole report, as there is nothing to
// preserve.
int32_t RecvStatStore::UpdateArqReportA(const ArqReport* record) {
  if (!record) return -1;
  const ArqReport& a = *record;
  ScopedLock lock(lock_);
  const uint64_t user = Id(a[0], a[1]);
  if (RecvRecord* r = Find(user)) {
    CopyArq(a, *r, 0, 2, 0);    // the user id
    CopyArq(a, *r, 2, 10, 2);   // loss, bit rates, counts, delays, round trip
    CopyArq(a, *r, 20, 3, 20);  // requested, received, their ratio
    return 0;
  }
  RecvRecord& r = Append(user);
  r[kKind] = kPartialKind;
  CopyArq(a, r, 0, kArqReportWords, 0);
  return 0;
}

// The counterpart of UpdateArqReportA: only words 12 to 19 change for a known user, which are
// record words 37 to 44.
int32_t RecvStatStore::UpdateArqReportB(const ArqReport* record) {
  if (!record) return -1;
  const ArqReport& a = *record;
  ScopedLock lock(lock_);
  const uint64_t user = Id(a[0], a[1]);
  if (RecvRecord* r = Find(user)) {
    CopyArq(a, *r, 0, 2, 0);    // the user id
    CopyArq(a, *r, 12, 8, 12);  // the request distribution and the rates
    return 0;
  }
  RecvRecord& r = Append(user);
  r[kKind] = kPartialKind;
  CopyArq(a, r, 0, kArqReportWords, 0);
  return 0;
}

// Returns 0 whether or not the user had a record; the arrival order is not touched.
int32_t RecvStatStore::RemoveUser(uint32_t low, uint32_t high) {
  ScopedLock lock(lock_);
  Remove(Id(low, high));
  return 0;
}

int32_t RecvStatStore::ClearRecvStat() {
  ScopedLock lock(lock_);
  users_.clear();
  arrivals_.clear();
  return 0;
}

int32_t RecvStatStore::UserCount() {
  ScopedLock lock(lock_);
  return static_cast<int32_t>(users_.size());
}

void RecvStatStore::OnNewStream(uint32_t low, uint32_t high) {
  const uint64_t user = Id(low, high);
  ScopedLock lock(lock_);
  // A stream already listed keeps its original place, so starting again does not make it newer.
  if (std::find(arrivals_.begin(), arrivals_.end(), user) != arrivals_.end()) return;
  // Either list being full makes room by dropping the earliest arrival. With room for 2 and
  // arrivals A, B, a new C removes A's record and leaves B, C.
  if (users_.size() >= capacity_ || arrivals_.size() >= capacity_) {
    if (arrivals_.empty()) return;
    Remove(arrivals_.front());
    arrivals_.erase(arrivals_.begin());
  }
  // The new user's record itself is made by its first report.
  arrivals_.push_back(user);
}

// Shared body of the list queries: item i starts at items + i * words, and fill must write no more
// than that many words. It runs with the lock held. On failure *count is left unchanged.
template <class Fill>
uint32_t RecvStatStore::Query(uint32_t* items, int32_t* count, size_t words, Fill fill) {
  if (!items || !count || *count < 1) return kRecvStatFailure;
  ScopedLock lock(lock_);
  const size_t n = std::min(users_.size(), static_cast<size_t>(*count));
  for (size_t i = 0; i < n; ++i) fill(users_[i], items + i * words);
  *count = static_cast<int32_t>(n);
  return 0;
}

uint32_t RecvStatStore::GetRecvStatSummary(uint32_t* items, int32_t* count) {
  return Query(items, count, kRecvSummaryWords, [](const RecvRecord& r, uint32_t* out) {
    out[0] = r[kUserLow];
    out[1] = r[kUserHigh];
    std::copy_n(r.begin() + kFecFirst, 6, out + 2);
  });
}

void RecvStatStore::ListItem(const RecvRecord& r, uint32_t* out) {
  const uint32_t words[kRecvListWords] = {r[kUserLow],  r[kUserHigh],  r[9],
                                          r[10],        r[11],         r[kSmoothedB],
                                          r[kFecFirst], r[kRatioPart], r[kRatioWhole]};
  std::copy(std::begin(words), std::end(words), out);
}

// The ratio covers only the items written, so a small *count narrows it. Parts 30 and 10 with
// wholes 100 and 100 give 100 * 40 / 200 = 20. The sums are 64-bit so that adding many 32-bit
// words cannot wrap. When the wholes add up to 0, *ratio keeps the caller's value.
uint32_t RecvStatStore::GetRecvStatList(uint32_t* items, int32_t* count, uint32_t* ratio) {
  if (!ratio) return kRecvStatFailure;
  uint64_t parts = 0, wholes = 0;
  const uint32_t result =
      Query(items, count, kRecvListWords, [&](const RecvRecord& r, uint32_t* out) {
        ListItem(r, out);
        parts += r[kRatioPart];
        wholes += r[kRatioWhole];
      });
  if (result == 0 && wholes != 0) *ratio = static_cast<uint32_t>(100 * parts / wholes);
  return result;
}

// An unknown user is not a failure: the result is 0 with *count set to 0 and the item left
// unwritten.
uint32_t RecvStatStore::GetRecvStatListByUser(uint32_t low, uint32_t high, uint32_t* item,
                                              int32_t* count) {
  if (!item || !count || *count < 1) return kRecvStatFailure;
  ScopedLock lock(lock_);
  const RecvRecord* r = Find(Id(low, high));
  if (r) ListItem(*r, item);
  *count = r ? 1 : 0;
  return 0;
}

uint32_t RecvStatStore::GetJitterStat(uint32_t* items, int32_t* count) {
  return Query(items, count, kJitterWords, [](const RecvRecord& r, uint32_t* out) {
    std::copy_n(r.begin() + kJitterFirst, kJitterWords, out);
  });
}

uint32_t RecvStatStore::GetArqStat(uint32_t* items, int32_t* count) {
  return Query(items, count, kArqReportWords, [](const RecvRecord& r, uint32_t* out) {
    std::copy_n(r.begin() + kArqFirst, kArqReportWords, out);
  });
}

int32_t CRRStatNotify::OnEvent(uint32_t event, uintptr_t a, uintptr_t b) {
  if (!context_ || !handler_) return static_cast<int32_t>(kRecvStatFailure);
  return handler_(context_, event, a, b);
}
