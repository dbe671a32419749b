// Keeps the packets missing from a received sequence, each with an estimate of how long it
// would still take to be played, so that only packets that can arrive in time are requested.
//
// Sequence numbers are 16-bit; inside, each is unwrapped against the newest received one, so
// the list is ordered by a true order also across 65535 -> 0. Entries live in a fixed ring:
// nothing is allocated after construction.
// Thread-safe: arrivals, decode feedback and set-up come from three threads; the list is
// guarded by its lock and the last-packet words are read and written under it as well.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/os/lock.h"

namespace KeldARQ {

class NackTracker {
 public:
  static constexpr uint32_t kDefaultThreshold = 2;
  static constexpr uint32_t kDefaultMaxListSize = 500;
  static constexpr uint32_t kMaxListSize = 1000;
  static constexpr uint32_t kPlayoutStepMs = 20;

  NackTracker();

  void Reset();
  void UpdateSampleRate(uint32_t hz);
  void SetNackThreshold(uint32_t packets);
  void SetMaxNackListSize(uint32_t n);  // at most kMaxListSize
  // The missing sequence numbers whose time to play exceeds rtt, oldest first; the count
  // written (at most out.size()).
  size_t GetNackList(uint32_t rttMs, std::span<uint32_t> out);
  void UpdateLastDecodedPacket(uint16_t sequence, uint32_t timestamp);
  void UpdateLastReceivedPacket(uint16_t sequence, uint32_t timestamp);

  // For tests and statistics.
  size_t size();
  bool Contains(uint16_t sequence, bool* missing = nullptr, uint32_t* timeToPlayMs = nullptr);
  uint32_t threshold() const { return threshold_; }

 private:
  struct Entry {
    int64_t key = -1;  // unwrapped sequence number; -1 when empty
    uint32_t timeToPlayMs = 0;
    uint32_t estimatedTimestamp = 0;
    bool missing = false;
  };
  static constexpr size_t kRingSize = 1024;

  int64_t Unwrap(uint16_t sequence) const;
  Entry* Find(int64_t key);
  uint32_t TimeToPlay(uint32_t estimatedTimestamp) const;
  void Limit();
  // Calls f for every entry, oldest first.
  template <typename F>
  void ForEach(F f);

  CKYBLock lock_;
  uint32_t threshold_ = kDefaultThreshold;
  uint32_t maxListSize_ = kDefaultMaxListSize;
  uint32_t samplesPerMs_ = 48;
  uint32_t samplesPerPacket_ = 960;
  bool anyReceived_ = false;
  int64_t lastReceived_ = 0;
  uint32_t lastReceivedTimestamp_ = 0;
  bool anyDecoded_ = false;
  uint16_t lastDecoded_ = 0;
  uint32_t lastDecodedTimestamp_ = 0;
  std::array<Entry, kRingSize> ring_{};
};

}  // namespace KeldARQ
