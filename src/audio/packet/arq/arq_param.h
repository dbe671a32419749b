// The nine retransmission tuning words that the server sends for a room. The retransmission
// receiver of every receive stream and every jitter buffer keep their own copy, starting from
// the defaults, and take a new record in two groups (words 0 to 2, words 3 to 8).
#pragma once

#include <cstdint>

struct KeldArqParam {
  // Big-jitter scene when (jitter - smoothed jitter)^2 exceeds max(this, factor x noise
  // variance), or the smoothed noise variance exceeds this (ms^2).
  uint32_t ulCurJitterVarTh = 35000;
  // Big-jitter scene when the smoothed jitter or the round-trip time exceeds this (ms).
  uint32_t ulCurAvgJitterTh = 200;
  uint32_t ulJitterVarFactor = 5;
  // Cap of a measured retransmission delay (ms); half of it caps the round-trip raise.
  uint32_t ulMaxArqDelayTh = 2000;
  // A sequence number requested this many times is given up.
  uint32_t ulMaxArqRequestCnTh = 20;
  // In a big-jitter scene a repeated request waits (this / 10) x rtt x min(count, 5) ms.
  uint32_t ulBigJitterHoldFactor = 15;
  // NACK threshold (packets) while average jitter and round-trip time stay below 200 ms.
  uint32_t ulNackPacketMissGapTh = 2;
  uint32_t ulArqJitterListATh = 20000;  // used by the jitter buffer only
  uint32_t ulArqJitterListBTh = 20000;  // stored, used by neither receiver
};

static_assert(sizeof(KeldArqParam) == 9 * sizeof(uint32_t));

// The largest value each word is stored as.
inline constexpr KeldArqParam kKeldArqParamCaps = {175000, 1000, 25,     10000, 100,
                                                   75,     10,   100000, 100000};

// Takes `record` into `held` by the two-group rule, each word capped. Which groups changed
// is reported through the two flags (either may be null). -1 for a null record, else 0.
int32_t ApplyKeldArqParam(const KeldArqParam* record, KeldArqParam& held,
                          bool* firstGroupChanged = nullptr, bool* secondGroupChanged = nullptr);
