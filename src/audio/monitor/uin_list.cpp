/*
 * Keeps a small vector of ids that is searched linearly on each add and remove. The 64-bit
 * overloads split the id and pass it to the two-half overloads, which do the work and log each
 * call, even one that changes nothing.
 */
#include "audio/monitor/uin_list.h"

#include <algorithm>

#include "audio/graph/log.h"

namespace {

// For 0x0000000200000005 the high half is 2 and the low half 5.
uint32_t High(uint64_t id) { return static_cast<uint32_t>(id >> 32); }
uint32_t Low(uint64_t id) { return static_cast<uint32_t>(id & 0xFFFFFFFFu); }

}  // namespace

uint32_t CUinList::AddUin(uint64_t id) { return AddUin(High(id), Low(id)); }

uint32_t CUinList::AddUin(uint32_t high, uint32_t low) {
  KELD_LOG(kKeldInfo, " AddUin highid = %u,lowid = %u\n", high, low);
  const bool present = std::any_of(ids_.begin(), ids_.end(),
                                   [&](const Uin& u) { return u.high == high && u.low == low; });
  if (!present) ids_.push_back(Uin{high, low});
  return 0;
}

uint32_t CUinList::RemoveUin(uint64_t id) { return RemoveUin(High(id), Low(id)); }

uint32_t CUinList::RemoveUin(uint32_t high, uint32_t low) {
  KELD_LOG(kKeldInfo, " RemoveUin highid = %u,lowid = %u\n", high, low);
  const auto it = std::find_if(ids_.begin(), ids_.end(),
                               [&](const Uin& u) { return u.high == high && u.low == low; });
  if (it == ids_.end()) return 0xFFFFFFFFu;
  ids_.erase(it);
  return 0;
}

void CUinList::Clear() { ids_.clear(); }
