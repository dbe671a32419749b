/*
 * Records gaps in the arriving sequence and lists those still worth requesting. Arrivals create
 * entries for skipped numbers and clear the ones that turn up, decoder feedback removes or ages
 * entries, and GetNackList reads what remains. Everything is keyed relative to lastReceived_, so
 * that value moves only after the work that depends on the old one. The private helpers take no
 * lock and expect the caller to hold it.
 */
#include "audio/packet/arq/nack_tracker.h"

#include <algorithm>

namespace KeldARQ {

namespace {

// a is newer than b when (a - b) mod 65536 lies in 1..32767.
bool IsNewer(uint16_t a, uint16_t b) {
  // 2 against 65534 gives 4, so 2 is newer; at a distance of exactly 32768 neither is newer.
  const uint16_t d = static_cast<uint16_t>(a - b);
  return d >= 1 && d <= 32767;
}

}  // namespace

NackTracker::NackTracker() = default;

int64_t NackTracker::Unwrap(uint16_t sequence) const {
  // The signed 16-bit step picks the nearest match: from 65535, number 2 is 3 ahead, and 65533 is
  // 2 behind.
  return lastReceived_ + static_cast<int16_t>(sequence - static_cast<uint16_t>(lastReceived_));
}

NackTracker::Entry* NackTracker::Find(int64_t key) {
  // The mask needs a ring size that is a power of two. The list limit of 1000 is below 1024, so
  // keys within one window never share a slot.
  Entry& e = ring_[static_cast<size_t>(key) & (kRingSize - 1)];
  return e.key == key ? &e : nullptr;
}

uint32_t NackTracker::TimeToPlay(uint32_t estimatedTimestamp) const {
  // At 48 samples per ms, a timestamp 2880 samples past the last decoded one is 60 ms away.
  return (estimatedTimestamp - lastDecodedTimestamp_) / samplesPerMs_;
}

template <typename F>
void NackTracker::ForEach(F f) {
  // Entries lie within the list size below the newest received number.
  for (int64_t key = lastReceived_ - maxListSize_; key < lastReceived_; ++key) {
    // Empty entries carry key -1, so looking up a negative key could hand an empty slot to f.
    if (key < 0) continue;
    if (Entry* e = Find(key)) f(*e);
  }
}

void NackTracker::Reset() {
  ScopedLock hold(lock_);
  // The threshold and the list size are settings and survive a reset.
  for (Entry& e : ring_) e = Entry{};
  samplesPerMs_ = 48;
  samplesPerPacket_ = 960;
  anyReceived_ = anyDecoded_ = false;
  lastReceived_ = 0;
  lastReceivedTimestamp_ = 0;
  lastDecoded_ = 0;
  lastDecodedTimestamp_ = 0;
}

void NackTracker::UpdateSampleRate(uint32_t hz) {
  ScopedLock hold(lock_);
  // A lower rate would make samplesPerMs_ 0 and the division in TimeToPlay fail.
  if (hz >= 1000) samplesPerMs_ = hz / 1000;
}

void NackTracker::SetNackThreshold(uint32_t packets) {
  ScopedLock hold(lock_);
  threshold_ = packets;
}

void NackTracker::SetMaxNackListSize(uint32_t n) {
  ScopedLock hold(lock_);
  maxListSize_ = std::clamp<uint32_t>(n, 1, kMaxListSize);
  Limit();
}

void NackTracker::Limit() {
  // Only the numbers in (last - max - 1, last) stay.
  const int64_t oldest = lastReceived_ - static_cast<int64_t>(maxListSize_);
  for (Entry& e : ring_) {
    if (e.key >= 0 && (e.key < oldest || e.key >= lastReceived_)) e = Entry{};
  }
}

void NackTracker::UpdateLastReceivedPacket(uint16_t sequence, uint32_t timestamp) {
  ScopedLock hold(lock_);
  if (!anyReceived_) {
    // Start the unwrapped numbering high enough that the list window never goes below 0.
    lastReceived_ = (int64_t{1} << 20) + sequence;
    lastReceivedTimestamp_ = timestamp;
    anyReceived_ = true;
    // Until the decoder reports, the first arrival stands in as the play position.
    if (!anyDecoded_) {
      lastDecoded_ = sequence;
      lastDecodedTimestamp_ = timestamp;
      anyDecoded_ = true;
    }
    return;
  }
  if (sequence == static_cast<uint16_t>(lastReceived_)) return;
  const int64_t key = Unwrap(sequence);
  // Done before the newer check, so that a late packet also leaves the list.
  if (Entry* e = Find(key)) *e = Entry{};
  if (!IsNewer(sequence, static_cast<uint16_t>(lastReceived_))) return;

  const uint32_t steps = static_cast<uint32_t>(key - lastReceived_);
  // steps is at least 1 here, because only newer numbers get this far. A jump of 2880 over 3 steps
  // gives 960 per packet.
  samplesPerPacket_ = (timestamp - lastReceivedTimestamp_) / steps;
  // Late packets become missing.
  ForEach([&](Entry& e) {
    if (e.key < key - static_cast<int64_t>(threshold_)) e.missing = true;
  });
  if (steps > 1 && anyDecoded_) {
    // A jump longer than the list keeps only the numbers the list can hold.
    const int64_t from = std::max(lastReceived_ + 1, key - static_cast<int64_t>(maxListSize_));
    for (int64_t n = from; n < key; ++n) {
      Entry& e = ring_[static_cast<size_t>(n) & (kRingSize - 1)];
      e.key = n;
      // With last 10, newest 14 and threshold 2, number 11 is missing at once, while 12 and 13 may
      // still be merely reordered and wait for later arrivals.
      e.missing = n < key - static_cast<int64_t>(threshold_);
      e.estimatedTimestamp =
          samplesPerPacket_ * static_cast<uint32_t>(n - lastReceived_) + lastReceivedTimestamp_;
      e.timeToPlayMs = TimeToPlay(e.estimatedTimestamp);
    }
  }
  // Moved only now, as the loops above count from the previous newest packet.
  lastReceived_ = key;
  lastReceivedTimestamp_ = timestamp;
  Limit();
}

void NackTracker::UpdateLastDecodedPacket(uint16_t sequence, uint32_t timestamp) {
  if (timestamp == 0) return;
  ScopedLock hold(lock_);
  if (anyDecoded_ && !IsNewer(sequence, lastDecoded_)) {
    // The decoder played 20 ms without a new packet.
    bool front = true;
    ForEach([&](Entry& e) {
      // Entries at the front with no more than 20 ms left are dropped, since their turn has
      // passed; the first one with more time ends the dropping.
      if (front && e.timeToPlayMs <= kPlayoutStepMs) {
        e = Entry{};
        return;
      }
      front = false;
      e.timeToPlayMs = e.timeToPlayMs > kPlayoutStepMs ? e.timeToPlayMs - kPlayoutStepMs : 0;
    });
    // Keeps later TimeToPlay results in step with the aged entries: 20 * 48 = 960 samples.
    lastDecodedTimestamp_ += kPlayoutStepMs * samplesPerMs_;
    return;
  }
  lastDecoded_ = sequence;
  lastDecodedTimestamp_ = timestamp;
  anyDecoded_ = true;
  // Without an arrival there is no number to unwrap against.
  if (!anyReceived_) return;
  const int64_t key = Unwrap(sequence);
  ForEach([&](Entry& e) {
    if (e.key <= key) {
      e = Entry{};
    } else {
      e.timeToPlayMs = TimeToPlay(e.estimatedTimestamp);
    }
  });
}

size_t NackTracker::GetNackList(uint32_t rttMs, std::span<uint32_t> out) {
  ScopedLock hold(lock_);
  size_t count = 0;
  ForEach([&](Entry& e) {
    // The time left must exceed the round trip: at 60 ms, an entry with 60 is left out. Listed
    // entries stay, so a later call can return them again.
    if (e.missing && e.timeToPlayMs > rttMs && count < out.size()) {
      out[count++] = static_cast<uint16_t>(e.key);
    }
  });
  return count;
}

size_t NackTracker::size() {
  ScopedLock hold(lock_);
  size_t count = 0;
  ForEach([&](Entry&) { ++count; });
  return count;
}

bool NackTracker::Contains(uint16_t sequence, bool* missing, uint32_t* timeToPlayMs) {
  ScopedLock hold(lock_);
  if (!anyReceived_) return false;
  const Entry* e = Find(Unwrap(sequence));
  if (e == nullptr) return false;
  if (missing != nullptr) *missing = e->missing;
  if (timeToPlayMs != nullptr) *timeToPlayMs = e->timeToPlayMs;
  return true;
}

}  // namespace KeldARQ
