/*
 * Keeps received packets sorted by time stamp and answers each take with a packet, a replacement
 * for a missing one, or a wait. AddToBuffer and GetFromBuffer share the position last taken: a
 * packet at or before it is refused as late, and a jump past it may be a hole to fill. Concealing
 * and rebuilding advance that position too, while totalSamples_ counts only what is queued.
 */
#include "audio/packet/jitter/packet_queue.h"

#include "audio/graph/log.h"

namespace {

// a after b, across the 32-bit wrap.
bool After(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

}  // namespace

CJitterBuffer::CJitterBuffer() { entries_.reserve(kMaxEntries + 1); }

void CJitterBuffer::Clear() {
  entries_.clear();
  anyTaken_ = false;
  lastTakenTs_ = lastTakenSeq_ = 0;
  totalSamples_ = 0;
  concealRun_ = 0;
  tsGapDetect_ = 0;
}

void CJitterBuffer::DropOldest() {
  if (entries_.empty()) return;
  const Entry& oldest = entries_.front();
  totalSamples_ -= oldest.samples;
  // Dropped to cut the delay, not lost: the next take follows on after it. A hole here would
  // be concealed in its place, and the delay would never fall.
  if (anyTaken_) {
    lastTakenTs_ = oldest.timestamp;
    lastTakenSeq_ = oldest.sequence;
  }
  entries_.erase(entries_.begin());
}

// Until the first take nothing is late, so the opening packets may arrive in any order.
bool CJitterBuffer::IsLate(uint32_t timestamp) const {
  return anyTaken_ && !After(timestamp, lastTakenTs_);
}

CJitterBuffer::AddResult CJitterBuffer::AddToBuffer(CDatBuf* buffer, uint32_t timestamp,
                                                    uint16_t sequence, uint32_t sendSequence,
                                                    uint32_t packetSamples, uint32_t captureTs,
                                                    uint32_t bufferedMs) {
  if (IsLate(timestamp)) {
    if (lastTakenTs_ - timestamp > kLateLogSamples) {
      KELD_LOG(kKeldInfo,
               "AddToBuffer LATE nTimeStampTS: %u, m_nLastDecTimeStamp: %lu, nPkgLen: %d, "
               "nAudioCapTimeStamp: %u",
               timestamp, static_cast<unsigned long>(lastTakenTs_), static_cast<int>(packetSamples),
               captureTs);
      ++tsGapDetect_;
    }
    return kLate;
  }
  // One packet in time ends the count of packets that came far too late.
  if (anyTaken_) tsGapDetect_ = 0;
  if (entries_.size() >= kMaxEntries || bufferedMs > kMaxBufferedMs) DropOldest();
  // Behind the audio just dropped, it comes too late as well.
  if (IsLate(timestamp)) return kLate;
  // Stops at the first later entry, so 320 goes between 160 and 480.
  auto at = entries_.begin();
  while (at != entries_.end() && !After(at->timestamp, timestamp)) {
    if (at->timestamp == timestamp) return kDuplicate;
    ++at;
  }
  entries_.insert(at, Entry{timestamp, sequence, sendSequence, packetSamples, captureTs,
                            AVScopePtr<CDatBuf>::Retain(buffer)});
  totalSamples_ += packetSamples;
  return kAdded;
}

CJitterBuffer::GetResult CJitterBuffer::GetFromBuffer(bool force, bool mayConceal,
                                                      CDatBuf* rebuildInto,
                                                      const RecoverFn& recover, Taken* out) {
  *out = Taken{};
  if (entries_.empty()) return kEmpty;
  Entry& front = entries_.front();
  const uint32_t expected = lastTakenTs_ + front.samples;
  // A hole needs both a time stamp past the expected one and a break in the sequence numbers. A
  // jump in time alone means no packet was lost, so front is taken at once.
  if (!force && anyTaken_ && After(front.timestamp, expected) &&
      front.sequence != static_cast<uint16_t>(lastTakenSeq_ + 1)) {
    if (!mayConceal) return kWait;
    if (concealRun_ < kConcealRunLimit) {
      out->gapSamples = front.samples;
      const uint32_t hole = front.timestamp - expected;
      // Front can only restore the packet right before it. With 320 samples each, 1000 last taken
      // and front at 1960, the first call finds a hole of 640 and conceals up to 1320; the second
      // finds 320 and tries to rebuild. Front stays queued meanwhile.
      if (hole <= front.samples && rebuildInto && recover &&
          recover(front.buffer.get(), rebuildInto)) {
        out->rebuiltFrames = front.samples ? hole / front.samples : 0;
        out->sequence = static_cast<uint16_t>(front.sequence - 1);
        out->sendSequence = front.sendSequence != 0 ? front.sendSequence - 1 : 0;
        lastTakenTs_ = expected;
        return kRebuilt;
      }
      ++concealRun_;
      ++lastTakenSeq_;
      lastTakenTs_ = expected;
      return kConceal;
    }
    // Ten concealed in a row: skip the rest of the hole.
    out->gapSamples = front.timestamp - lastTakenTs_;
    if (front.samples) concealRun_ += out->gapSamples / front.samples;
  }
  // From here the packet leaves the queue; its fields must be read before the erase, which ends
  // the reference.
  out->buffer = std::move(front.buffer);
  out->captureTs = front.captureTs;
  out->sequence = front.sequence;
  out->sendSequence = front.sendSequence;
  anyTaken_ = true;
  lastTakenSeq_ = front.sequence;
  lastTakenTs_ = front.timestamp;
  totalSamples_ -= front.samples;
  entries_.erase(entries_.begin());
  // A run that reached the limit counts as one break, however long; shorter runs are not counted.
  if (concealRun_ >= kConcealRunLimit) ++speechBreaks_;
  concealRun_ = 0;
  return kPacket;
}
