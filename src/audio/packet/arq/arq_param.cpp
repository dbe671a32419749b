/*
 * Merges a received tuning record into a held copy, capping each word and reporting per group
 * whether a stored value moved.
 */
#include "audio/packet/arq/arq_param.h"

#include <algorithm>

#include "audio/graph/log.h"

namespace {

// Compares after capping: with cap 10 and 10 held, an incoming 50 returns false.
bool Take(uint32_t value, uint32_t cap, uint32_t& held) {
  const uint32_t capped = std::min(value, cap);
  const bool changed = capped != held;
  held = capped;
  return changed;
}

}  // namespace

int32_t ApplyKeldArqParam(const KeldArqParam* r, KeldArqParam& held, bool* firstGroupChanged,
                          bool* secondGroupChanged) {
  // Returns before the flags are written, so they keep whatever the caller put there.
  if (r == nullptr) {
    KELD_LOG(kKeldInfo, "[ERROR][ARQNotify]:SetKeldArqParam error. \n");
    return -1;
  }
  const KeldArqParam& c = kKeldArqParamCaps;
  bool first = false;
  bool second = false;
  // The group's first word is its switch: zero leaves all three held, while a zero in a later word
  // is stored.
  if (r->ulCurJitterVarTh != 0) {
    // `|=` still calls Take once `first` is true; `||` would skip the remaining words.
    first |= Take(r->ulCurJitterVarTh, c.ulCurJitterVarTh, held.ulCurJitterVarTh);
    first |= Take(r->ulCurAvgJitterTh, c.ulCurAvgJitterTh, held.ulCurAvgJitterTh);
    first |= Take(r->ulJitterVarFactor, c.ulJitterVarFactor, held.ulJitterVarFactor);
  }
  if (r->ulMaxArqDelayTh != 0) {
    second |= Take(r->ulMaxArqDelayTh, c.ulMaxArqDelayTh, held.ulMaxArqDelayTh);
    second |= Take(r->ulMaxArqRequestCnTh, c.ulMaxArqRequestCnTh, held.ulMaxArqRequestCnTh);
    second |= Take(r->ulBigJitterHoldFactor, c.ulBigJitterHoldFactor, held.ulBigJitterHoldFactor);
    second |= Take(r->ulNackPacketMissGapTh, c.ulNackPacketMissGapTh, held.ulNackPacketMissGapTh);
    second |= Take(r->ulArqJitterListATh, c.ulArqJitterListATh, held.ulArqJitterListATh);
    second |= Take(r->ulArqJitterListBTh, c.ulArqJitterListBTh, held.ulArqJitterListBTh);
  }
  if (firstGroupChanged != nullptr) *firstGroupChanged = first;
  if (secondGroupChanged != nullptr) *secondGroupChanged = second;
  return 0;
}
