/*
 * Keeps request entries by taking an entry out and appending it again, so the list is ordered by
 * latest change and an overfull list drops what has gone untouched longest.
 */
#include "audio/packet/arq/arq_request_manager.h"

#include <algorithm>

#include "audio/graph/log.h"

namespace KeldARQ {

void ArqReqManager::ManageMultiARQList(uint32_t sequence, bool hold) {
  const uint64_t now = clock_.NowMs();
  ArqRequestItem item;
  if (requests_.Take(sequence, &item)) {
    // A held request leaves the count alone, yet still moves to the end with a fresh elapsed time.
    // A new number starts at count 1 even when held.
    if (!hold) ++item.count;
    // A first request at 1000 and now at 3500 give 2500, stored as 2000.
    item.elapsedMs =
        static_cast<uint32_t>(std::min<uint64_t>(now - item.firstRequestMs, kMaxElapsedMs));
  } else {
    item = ArqRequestItem{sequence, 1, false, 0, now};
  }
  requests_.Append(item);
}

int32_t ArqReqManager::GetMultiARQItem(uint32_t sequence, ArqRequestItem* out) {
  if (out == nullptr) {
    KELD_LOG(kKeldInfo, "[ERROR][ARQNotify]: pstArqItem NULL.\n");
    return -1;
  }
  return requests_.Get(sequence, out) ? 0 : -1;
}

int32_t ArqReqManager::RemoveMultiARQItem(uint32_t sequence) {
  return requests_.Take(sequence, nullptr) ? 0 : -1;
}

int32_t ArqReqManager::CacheMultiARQList(uint32_t sequence, const ArqRequestItem* item) {
  if (item == nullptr) {
    KELD_LOG(kKeldInfo, "[ERROR][ARQNotify]: Fmt error.\n");
    return -1;
  }
  ArqRequestItem copy = *item;
  copy.sequence = sequence;
  requests_.Append(copy);
  return 0;
}

int32_t ArqReqManager::MarkReceived(uint32_t sequence, ArqRequestItem* out) {
  ArqRequestItem item;
  if (!requests_.Take(sequence, &item)) return -1;
  item.received = true;
  requests_.Append(item);
  // Written after the append, so the caller gets the entry with received already set.
  if (out != nullptr) *out = item;
  return 0;
}

void ArqReqManager::Clear() {
  requests_.Clear();
  receipts_.Clear();
  unrequested_.Clear();
}

}  // namespace KeldARQ
