// The far-end store of the echo-cancellation node: the frames played to the speakers, queued as
// they arrive from the render side, and read back by media time so that each captured frame
// gets the stretch of reference that was playing when its first sample was recorded. Reading
// drops what lies before the wanted time; an oversupply beyond kMaxQueued buffers drops the
// oldest.
//
// AddRefSignal runs on the render thread, FindRefSignal on the capture thread, both under the
// node's lock; the queue also has its own lock, so its count may be read from anywhere.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/graph/buffer_queue.h"
#include "audio/graph/data_buffer.h"

class CECRefSignal {
 public:
  static constexpr uint32_t kMaxQueued = 50;

  // The reference format; empties the store and sizes the frame buffer for one 20 ms frame (it
  // grows for a larger type and never shrinks).
  void SetStrmType(const CParStrmType* type);
  // Queues a played buffer; 2 when the store was full and the oldest buffer was dropped.
  int32_t AddRefSignal(CDatBuf* buffer);
  // One 20 ms frame of the reference format starting at media time t (100 ns), or null when
  // the store does not hold it.
  const int16_t* FindRefSignal(uint64_t t);
  void Clear();

  uint32_t frameBytes() const { return frameBytes_; }
  uint32_t totalBytes() const { return totalBytes_; }
  uint32_t overflowCount() const { return overflowCount_; }
  uint32_t captureCount = 0;    // "Index0"
  uint32_t referenceCount = 0;  // "Index1"

 private:
  bool LoadNextBuf();
  bool FindRefSignalStart(uint64_t t);
  // Duration of `frames` sample frames in 100 ns.
  uint64_t Duration(uint64_t frames) const;
  void Advance(uint32_t bytes);

  CSafeBufQueue queue_;
  uint32_t overflowCount_ = 0;
  uint32_t totalBytes_ = 0;  // queued, including the unread part of the current buffer
  AVScopePtr<CDatBuf> current_;
  uint32_t readOffset_ = 0;
  uint32_t unread_ = 0;
  uint64_t currentTime_ = 0;  // of the next unread byte
  uint32_t blockAlign_ = 0;
  uint32_t rateNumerator_ = 1;
  uint32_t rateDenominator_ = 1;
  uint32_t frameBytes_ = 0;
  std::vector<uint8_t> frame_;
};
