// The byte ring of one data-observer source: frames queued by the engine for the host's
// callbacks, or mixed from the callbacks for the engine. Nothing is ever overwritten: a write
// that does not fit is cut (WriteBuffer) or refused whole (WriteFrame). Not thread-safe: the
// observer holds the source's lock around every call.
#pragma once

#include <cstdint>
#include <memory>

class CRingBuf {
 public:
  // -1 when a ring already exists or the size is negative; a size of 0 makes a 4-byte ring.
  int32_t Init(int32_t size);
  // 0; the same size keeps the ring and its contents.
  int32_t ReInit(int32_t size);
  // Copies what fits of n bytes (0 to the capacity, else -1) and returns the bytes copied.
  int32_t WriteBuffer(const void* data, int32_t n);
  // Copies all n bytes, or nothing when they do not fit: a frame is never cut, so the frames
  // behind it stay aligned. n, 0 when it did not fit, -1 for a bad n or no ring.
  int32_t WriteFrame(const void* data, int32_t n);
  // Reads up to n bytes (1 to the capacity, else -1); the bytes read.
  int32_t ReadBuffer(void* data, int32_t n);
  int32_t GetBufferedSize() const;
  int32_t Capacity() const { return capacity_; }
  bool Exists() const { return data_ != nullptr; }
  bool IsEmpty() const { return GetBufferedSize() == 0; }
  bool IsFull() const { return data_ && GetBufferedSize() == capacity_; }
  // Empties the ring and zeroes its bytes.
  void Clear();

 private:
  std::unique_ptr<uint8_t[]> data_;
  int32_t capacity_ = 0;
  int32_t read_ = 0;
  int32_t write_ = 0;
  bool wrapped_ = false;  // the write index has passed the end, the read index not yet
};
