// The growable byte buffer that receives packed commands and carries frames through the
// channels.
//
// The block grows in multiples of the growth step (1 everywhere in the library, so a block is
// exactly as large as the largest length it held). Failures are boolean or null results; a
// failed operation leaves the contents as they were. Nothing here throws or logs.
// Not thread-safe: a buffer belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

class CBIBuffer {
 public:
  static constexpr uint32_t kDefaultGrowthStep = 1;

  explicit CBIBuffer(uint32_t growth_step = kDefaultGrowthStep);
  CBIBuffer(const CBIBuffer& other);
  CBIBuffer& operator=(const CBIBuffer& other);
  CBIBuffer(CBIBuffer&& other) noexcept;
  CBIBuffer& operator=(CBIBuffer&& other) noexcept;
  ~CBIBuffer() = default;

  // Frees the block; the growth step is kept. Always true.
  bool Free();
  bool Clear() { return Free(); }

  // Replaces the contents with a copy. Null bytes or a zero length free the buffer (true).
  // A source equal to the buffer's own data answers false and changes nothing.
  bool Assign(const void* bytes, uint32_t length);
  bool Assign(std::span<const uint8_t> bytes) {
    return Assign(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }

  // Sets the length, keeping the common prefix; bytes beyond the old length read as zero.
  // 0 frees the buffer. Answers the data, or null (and no change) when the block cannot be had.
  uint8_t* Resize(uint32_t length);

  // Adds a copy after the contents. A zero length, a total beyond 32 bits or a failed
  // allocation answer null and change nothing. The source may lie inside this buffer.
  uint8_t* Append(const void* bytes, uint32_t length);
  uint8_t* Append(std::span<const uint8_t> bytes) {
    return Append(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }

  uint8_t* data() { return data_.get(); }
  const uint8_t* data() const { return data_.get(); }
  uint32_t length() const { return length_; }
  uint32_t capacity() const { return capacity_; }
  uint32_t growth_step() const { return growth_step_; }
  bool empty() const { return length_ == 0; }
  std::span<const uint8_t> bytes() const { return {data_.get(), length_}; }

 private:
  friend class CBIPack;  // hands over its packed block without a copy
  void Adopt(std::unique_ptr<uint8_t[]> block, uint32_t length);
  // The capacity that holds `length` bytes; 0 when it does not fit in 32 bits.
  uint32_t RoundedCapacity(uint64_t length) const;
  // Moves the first `keep` bytes into a block of `capacity` bytes (zeros after them).
  bool Reallocate(uint32_t capacity, uint32_t keep);

  std::unique_ptr<uint8_t[]> data_;
  uint32_t length_ = 0;
  uint32_t growth_step_;
  uint32_t capacity_ = 0;
};

namespace nsvyra::av {
using ::CBIBuffer;
}  // namespace nsvyra::av
