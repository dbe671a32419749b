/*
 * Owns a heap block with a used length and a capacity, where the length never exceeds the capacity
 * and no block means both are 0. Growth allocates without throwing, fills the new block and only
 * then replaces the old one, which is why a failed call can leave the contents alone.
 * RoundedCapacity sets the size of such blocks; Adopt takes a ready block instead.
 */
#include "platform/pack/byte_buffer.h"

#include <cstring>
#include <new>
#include <utility>

namespace {
std::unique_ptr<uint8_t[]> NewBlock(uint32_t size) {
  // The bytes are not initialized, so each caller fills or clears what it will expose.
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]);
}
}  // namespace

CBIBuffer::CBIBuffer(uint32_t growth_step) : growth_step_(growth_step == 0 ? 1 : growth_step) {}

CBIBuffer::CBIBuffer(const CBIBuffer& other) : growth_step_(other.growth_step_) {
  Assign(other.data(), other.length());
}

CBIBuffer& CBIBuffer::operator=(const CBIBuffer& other) {
  if (this != &other) Assign(other.data(), other.length());
  return *this;
}

CBIBuffer::CBIBuffer(CBIBuffer&& other) noexcept
    : data_(std::move(other.data_)),
      length_(std::exchange(other.length_, 0)),
      growth_step_(other.growth_step_),
      capacity_(std::exchange(other.capacity_, 0)) {}

CBIBuffer& CBIBuffer::operator=(CBIBuffer&& other) noexcept {
  if (this != &other) {
    data_ = std::move(other.data_);
    length_ = std::exchange(other.length_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    growth_step_ = other.growth_step_;
  }
  return *this;
}

bool CBIBuffer::Free() {
  data_.reset();
  length_ = 0;
  capacity_ = 0;
  return true;
}

uint32_t CBIBuffer::RoundedCapacity(uint64_t length) const {
  // Rounds up to a multiple of the step: with a step of 64, a length of 64 gives 64 and 65 gives
  // 128. The length must be at least 1, because 0 - 1 would wrap.
  const uint64_t rounded = ((length - 1) / growth_step_ + 1) * growth_step_;
  return rounded > UINT32_MAX ? 0 : static_cast<uint32_t>(rounded);
}

bool CBIBuffer::Assign(const void* bytes, uint32_t length) {
  if (bytes != nullptr && bytes == data_.get()) return false;
  if (bytes == nullptr || length == 0) return Free();
  if (length > capacity_) {
    const uint32_t capacity = RoundedCapacity(length);
    if (capacity == 0) return false;
    auto block = NewBlock(capacity);
    if (!block) return false;
    // Copied before the old block goes: the source may lie inside it.
    std::memcpy(block.get(), bytes, length);
    data_ = std::move(block);
    capacity_ = capacity;
  } else {
    // The source may be a later part of this same block, so the ranges can overlap.
    std::memmove(data_.get(), bytes, length);
  }
  length_ = length;
  return true;
}

bool CBIBuffer::Reallocate(uint32_t capacity, uint32_t keep) {
  auto block = NewBlock(capacity);
  if (!block) return false;
  if (keep > 0) std::memcpy(block.get(), data_.get(), keep);
  std::memset(block.get() + keep, 0, capacity - keep);
  data_ = std::move(block);
  capacity_ = capacity;
  return true;
}

uint8_t* CBIBuffer::Resize(uint32_t length) {
  if (length == 0) {
    Free();
    return nullptr;
  }
  if (length > capacity_) {
    const uint32_t capacity = RoundedCapacity(length);
    if (capacity == 0 || !Reallocate(capacity, length_)) return nullptr;
  } else if (length > length_) {
    // Bytes left from a longer content must not reappear: after 10 bytes are cut to 4, growing to
    // 8 clears bytes 4 to 7.
    std::memset(data_.get() + length_, 0, length - length_);
  }
  length_ = length;
  return data_.get();
}

uint8_t* CBIBuffer::Append(const void* bytes, uint32_t length) {
  if (length == 0 || bytes == nullptr) return nullptr;
  // Added in 64 bits so that a total past the 32-bit range is seen rather than wrapped.
  const uint64_t total = uint64_t{length_} + length;
  if (total > UINT32_MAX) return nullptr;
  if (total > capacity_) {
    const uint32_t capacity = RoundedCapacity(total);
    if (capacity == 0) return nullptr;
    auto block = NewBlock(capacity);
    if (!block) return nullptr;
    // Both copies are made before the old block goes: the source may lie inside it.
    if (length_ > 0) std::memcpy(block.get(), data_.get(), length_);
    std::memcpy(block.get() + length_, bytes, length);
    // Pointers taken from data() before this point are no longer valid.
    data_ = std::move(block);
    capacity_ = capacity;
  } else {
    std::memmove(data_.get() + length_, bytes, length);
  }
  length_ = static_cast<uint32_t>(total);
  return data_.get();
}

// The block must hold at least `length` bytes, since the length also becomes the capacity. A null
// block gives an empty buffer, whatever the length says.
void CBIBuffer::Adopt(std::unique_ptr<uint8_t[]> block, uint32_t length) {
  data_ = std::move(block);
  length_ = data_ ? length : 0;
  capacity_ = length_;
}
