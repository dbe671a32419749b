// The jitter node's queue of received frames, ordered by their header time stamp (samples), in
// front of the decoder. It tells late and repeated frames apart, and on each take decides
// whether the next frame follows on or a packet is missing: then the missing packet is rebuilt
// from the next one's in-band data, concealed, or, after ten in a row, skipped.
// Time stamps and the packets' 16-bit sequence numbers are compared across their wrap; the
// transport's send sequence only rides along, for the retransmission feedback. Storage is
// reserved at construction. Not thread-safe: the jitter node calls it under its lock.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "audio/graph/data_buffer.h"

class CJitterBuffer {
 public:
  static constexpr size_t kMaxEntries = 400;
  // The most audio a stream holds, whatever its delay settings.
  static constexpr uint32_t kMaxBufferedMs = 5000;
  static constexpr uint32_t kLateLogSamples = 32000;
  static constexpr uint32_t kConcealRunLimit = 10;

  enum AddResult { kLate = 1, kDuplicate = 2, kAdded = 3 };
  enum GetResult { kPacket = 0, kConceal = 3, kWait = 4, kEmpty = 5, kRebuilt = 6 };

  struct Taken {
    AVScopePtr<CDatBuf> buffer;
    uint32_t captureTs = 0;
    uint16_t sequence = 0;      // the packet header's
    uint32_t sendSequence = 0;  // the transport's, 0 when it gave none
    uint32_t gapSamples = 0;    // samples concealed or skipped
    uint32_t rebuiltFrames = 0;
  };
  // The decoder's in-band recovery: rebuilds into `into` the packet lost before `next`.
  using RecoverFn = std::function<bool(CDatBuf* next, CDatBuf* into)>;

  CJitterBuffer();

  // `bufferedMs` is what the adaptive buffer and this queue hold, for the overflow rule: above
  // the bound the oldest entry goes, and the queue follows on after it as if it had been
  // played, so no hole is left to conceal.
  AddResult AddToBuffer(CDatBuf* buffer, uint32_t timestamp, uint16_t sequence,
                        uint32_t sendSequence, uint32_t packetSamples, uint32_t captureTs,
                        uint32_t bufferedMs);
  // `mayConceal` tells whether the adaptive buffer runs dry; `rebuildInto` (or null) receives
  // a rebuilt packet when the hole is one packet and `recover` succeeds.
  GetResult GetFromBuffer(bool force, bool mayConceal, CDatBuf* rebuildInto,
                          const RecoverFn& recover, Taken* out);
  void Clear();

  size_t count() const { return entries_.size(); }
  uint32_t total_samples() const { return totalSamples_; }
  uint32_t ts_gap_detect_count() const { return tsGapDetect_; }
  uint32_t last_taken_timestamp() const { return lastTakenTs_; }
  bool any_taken() const { return anyTaken_; }
  uint32_t speech_breaks() const { return speechBreaks_; }
  void clear_speech_breaks() { speechBreaks_ = 0; }

 private:
  struct Entry {
    uint32_t timestamp;
    uint16_t sequence;
    uint32_t sendSequence;
    uint32_t samples;
    uint32_t captureTs;
    AVScopePtr<CDatBuf> buffer;
  };
  void DropOldest();
  bool IsLate(uint32_t timestamp) const;

  std::vector<Entry> entries_;
  bool anyTaken_ = false;
  uint32_t lastTakenTs_ = 0;
  uint16_t lastTakenSeq_ = 0;
  uint32_t totalSamples_ = 0;
  uint32_t concealRun_ = 0;
  uint32_t tsGapDetect_ = 0;
  uint32_t speechBreaks_ = 0;
};
